// Signal file bytes through the reader (both ways of starting the list) and
// the day mask the runners take from a signal file.
#include <cstdint>
#include <vector>

#include "db/fund_database.h"
#include "db/signal_file.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool opened = [] {
        fuzz::drive(fuzz::kDatabase);
        return fund_db.Open() == 0;
    }();
    if (!opened) return 0;
    fuzz::write_file("qm/sig/FUZZ.sig", data, size);
    for (int flags : {0, SIG_FROM_DAY_0 | SIG_REPORT_MISSING}) {
        fuzz::run([flags] {
            SignalList list;
            list.Read("FUZZ", flags);
        });
    }
    fuzz::run([] {
        std::vector<uint8_t> mask(static_cast<size_t>(fund_db.ndays) + 1);
        read_signal_mask("FUZZ", mask.data());
    });
    return 0;
}
