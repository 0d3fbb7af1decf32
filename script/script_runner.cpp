#include "script/script_runner.h"

#include <cstdio>

#include "app/console.h"
#include "app/seam.h"
#include "platform/platform.h"

void run_script_file(const char* path) {
    FILE* f = plat::open_text_read(path);
    if (!f) {
        print_error_banner();
        std::printf("Cannot open %s, %s\n", path, plat::last_error_text().c_str());
        return;
    }
    std::printf("<%s>\n", path);
    std::fclose(f);
    not_available_yet("Running scripts");
}
