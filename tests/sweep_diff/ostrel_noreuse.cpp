// The program with the sweeps' reuse switched off, for the differential test
// of sweeps: the same entry, every combination computed afresh.
#include "app/entry.h"
#include "cache/store.h"

int main(int argc, char** argv) {
    cache::set_allowed(false);
    return ostrel_main(argc, argv);
}
