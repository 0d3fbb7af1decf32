// make_bench_db DRIVE_ROOT [FUNDS]: writes the family-trade benchmarks'
// database as files under a drive root: FUNDS generated funds (200 when not
// given) and the money-market fund MMKT in qm/qmf61.dat over 10,080 market
// days, and the family BENCH of the generated funds in qm/userdef.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/family_db.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_bench_db DRIVE_ROOT [FUNDS]\n");
        return 2;
    }
    const int funds = argc == 3 ? std::atoi(argv[2]) : 200;
    if (funds < 1 || funds > 30000) {
        std::fprintf(stderr, "make_bench_db: FUNDS must be 1 to 30000\n");
        return 2;
    }
    try {
        bench::write_family_database(bench::family_database(funds, "BENCH"), argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_bench_db: %s\n", e.what());
        return 1;
    }
    return 0;
}
