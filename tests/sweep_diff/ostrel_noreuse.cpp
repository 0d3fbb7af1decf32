// The program with the sweeps' reuse switched off, for the differential test
// of sweeps: the same entry, every combination computed afresh.
#include "app/entry.h"
#include "sweep/iterate.h"

int main(int argc, char** argv) {
    sweep_cache_policy.keep = false;
    return ostrel_main(argc, argv);
}
