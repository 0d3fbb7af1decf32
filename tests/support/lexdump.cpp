// Prints the token stream of script files, one token a line with the line
// number the lexer has reached after it:
//   lexdump [-r MAX] [-n COUNT] file ...
// Each file starts with a fresh lexer at line 1, as the script runner does.
// With -n, each file is abandoned after COUNT tokens, as after a syntax error.
// With -r, each file ends with a line on the number of times the lexer read
// the file to fill its buffer (the read that found its end too): "reads: at
// most MAX" when they were no more, else "reads: N, more than MAX", so that a
// case bounds the reads without restating how the buffer is refilled.
// Characters that begin no token are echoed by the lexer among the lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fatal.h"
#include "platform/platform.h"
#include "script/lexer.h"
#include "tests/support/token_dump.h"

namespace {

int dump(int argc, char** argv) {
    long limit = -1;
    long max_reads = -1;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "-r") == 0 && first + 1 < argc) {
            max_reads = std::strtol(argv[++first], nullptr, 10);
        } else if (std::strcmp(argv[first], "-n") == 0 && first + 1 < argc) {
            limit = std::strtol(argv[++first], nullptr, 10);
        } else {
            break;
        }
    }
    for (int i = first; i < argc; ++i) {
        FILE* f = plat::open_text_read(argv[i]);
        if (!f) {
            std::printf("Cannot open %s, %s\n", argv[i], plat::last_error_text().c_str());
            continue;
        }
        std::printf("<%s>\n", argv[i]);
        line_number = 1;
        const int64_t reads_before = lexer_input_reads;
        yyrestart(f);
        for (long n = 0; limit < 0 || n < limit; ++n) {
            int code = yylex();
            std::string word = take_token(code);
            if (code == 0) {
                std::printf("%d END '%s'\n", line_number, yytext);
                break;
            }
            std::printf("%d %s\n", line_number, word.c_str());
        }
        if (max_reads >= 0) {
            const long long n = lexer_input_reads - reads_before;
            if (n <= max_reads)
                std::printf("reads: at most %ld\n", max_reads);
            else
                std::printf("reads: %lld, more than %ld\n", n, max_reads);
        }
        std::fclose(f);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return dump(argc, argv);
    } catch (const ProgramExit& stop) {  // the lexer's fatal errors
        return stop.code;
    }
}
