#include "script/script_runner.h"

#include <cstdio>

#include "app/console.h"
#include "blocks/iterate.h"
#include "platform/platform.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/parser_actions.h"
#include "script/statements.h"

void run_script_file(const char* path) {
    FILE* f = plat::open_text_read(path);
    if (!f) {
        print_error_banner();
        std::printf("Cannot open %s, %s\n", path, plat::last_error_text().c_str());
        return;
    }
    std::printf("<%s>\n", path);
    line_number = 1;
    block_state = NO_BLOCK;
    yyrestart(f);
    int result = yyparse();
    std::fclose(f);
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
