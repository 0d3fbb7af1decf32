#include "app/entry.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "app/help_texts.h"
#include "blocks/signal_eval.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "family/overlap.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/out_of_memory.h"
#include "platform/system_memory.h"
#include "script/script_runner.h"

const char* script_file_name = nullptr;

bool is_date_argument(const char* text) {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const char* p = text;
    for (int part = 0; part < 2; ++part) {
        if (!digit(*p)) return false;
        while (digit(*p)) ++p;
        if (*p == '\0') return false;  // the end never counts as a separator
        ++p;
    }
    return digit(*p);
}

namespace {

// The help number that follows "-h": a decimal number with leading blanks and a
// sign, 0 when there is none; out-of-range numbers fall to text 0 in print_help.
int help_number(const char* text) {
    long n = std::strtol(text, nullptr, 10);
    if (n < 0 || n >= HELP_TEXT_COUNT) return 0;
    return static_cast<int>(n);
}

}  // namespace

namespace {

int run_arguments(int argc, char** argv) {
    std::fprintf(stderr, "Ostrel Version 4.4.0.2\n");
    if (argc < 2) {
        print_help(0);
        return 0;
    }
    if (fund_db.Open() != 0) return 1;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            script_file_name = arg;
            run_script_file(arg);
            continue;
        }
        int remaining = argc - 1 - i;
        switch (arg[1]) {
            case 't':
                fund_db.Test();
                break;
            case 'd': {
                if (remaining < 1) {
                    print_help(0);
                    break;
                }
                const char* date = argv[++i];
                int32_t serial;
                if (!is_date_argument(date) || !parse_date_in_range(date, serial)) {
                    print_error_banner();
                    std::printf("Bad date given with -d option\n");
                    if (arg[2] != '\0') std::printf("Put a space between -d and the date\n");
                    exit_program(1);
                }
                fund_db.SetEndDate(date);
                break;
            }
            case 'f': {
                if (remaining < 1) {
                    print_help(0);
                    break;
                }
                fund_db.PrintFamily(argv[++i]);
                break;
            }
            case 'h':
                print_help(arg[2] == '\0' ? 0 : help_number(arg + 2));
                break;
            case 'o':
                if (remaining < 2) {
                    print_help(0);
                    break;
                }
                print_overlap(argv[i + 1], argv[i + 2]);
                i += 2;
                break;
            case 's': {
                if (remaining < 2) {
                    print_help(0);
                    break;
                }
                std::string fund = argv[i + 2];
                evaluate_signal(argv[i + 1], fund);
                i += 2;
                break;
            }
            default:
                print_error_banner();
                std::fflush(stdout);
                std::fprintf(stderr, "Bad option %s\n", arg);
                print_help(0);
                exit_program(1);
        }
    }
    fund_db.Close();
    // A run that reported an error it survived still tells the caller so.
    return error_banner_printed() ? 1 : 0;
}

}  // namespace

int ostrel_main(int argc, char** argv) {
    // A failed allocation first gives back what the program keeps only to
    // save time, and tries again; memory that cannot be had even so ends the
    // program with its message, never with a signal.
    plat::install_memory_handler();
    plat::install_out_of_memory_terminate();
    try {
        return run_arguments(argc, argv);
    } catch (const ProgramExit& stop) {
        return stop.code;
    } catch (const std::bad_alloc&) {
        // Memory ran out where no message of its own is given.  Everything
        // on the way has unwound: the values are freed, the files being
        // written are removed, and what was printed stays as it was.
        plat::print_out_of_memory();
        return 1;
    }
}
