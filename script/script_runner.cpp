#include "script/script_runner.h"

#include <cstdio>
#include <exception>

#include "platform/console.h"
#include "platform/platform.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/parser_actions.h"
#include "script/statements.h"
#include "sweep/iterate.h"

std::exception_ptr parse_failure;

namespace {

// Holds the script file open while it is parsed.  When the parse ends by an
// exception (the program is ending), it also releases what the parse left
// pending and the lexer's buffers, so that nothing outlives the run.
class ParseGuard {
public:
    explicit ParseGuard(FILE* file) : file_(file), exceptions_(std::uncaught_exceptions()) {}
    ParseGuard(const ParseGuard&) = delete;
    ParseGuard& operator=(const ParseGuard&) = delete;
    ~ParseGuard() {
        if (std::uncaught_exceptions() > exceptions_) {
            discard_pending_parse_state();
            yylex_destroy();
        }
        std::fclose(file_);
    }

private:
    FILE* file_;
    int exceptions_;
};

}  // namespace

void run_script_file(const char* path) {
    FILE* f = plat::open_text_read(path);
    if (!f) {
        print_error_banner();
        std::printf("Cannot open %s, %s\n", path, plat::last_error_text().c_str());
        return;
    }
    std::printf("<%s>\n", path);
    int result;
    {
        ParseGuard guard(f);
        line_number = 1;
        block_state = NO_BLOCK;
        parse_failure = nullptr;
        yyrestart(f);
        result = yyparse();
        if (parse_failure) {
            std::exception_ptr failure = parse_failure;
            parse_failure = nullptr;
            std::rethrow_exception(failure);
        }
    }
    if (result != 0) {
        discard_pending_parse_state();
        return;
    }
    if (block_state == COMMAND_BLOCK) {
        run_iterations(0);
    } else if (block_state == EXPRESSION_BLOCK) {
        end_expression_block();
    }
}
