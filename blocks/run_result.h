// What a trading or study runner hands back for the summary of a sweep.
#pragma once

#include <cstdint>

// A runner that hands back nothing leaves the zeros, so such a run counts as
// gain 0 and drawdown 0.
struct RunResult {
    float annual_gain = 0.0f;    // percent
    float max_drawdown = 0.0f;   // percent
    int32_t drawdown_day = 0;    // market-day index of the maximum drawdown
};

// What a sweep hands down to each run: its cache of what the combinations
// compute alike (cache/sweep_cache.h); null outside a sweep.
namespace cache {
class SweepCache;
}
