// Where a parameter sweep stands, for the cache of what its combinations
// compute alike: each level (0 the outermost) writes one setting, named by
// its field, and runs through a count of values, of which the current
// combination has number at (from 0).  The sweep sets a level when the level
// starts and its place before each of its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cache/ahead.h"

class SweepPlan : public cache::Ahead {
public:
    void set_level(size_t level, int field, int64_t count);
    void set_at(size_t level, int64_t at);

    Place place() const override;
    Reads reads(const Place& at, cache::SettingSet settings) const override;

    // How many combinations, from `from` on, come before the first that
    // finds every one of the settings as it was at `at`: 0 when `from`
    // does, -1 when none does.
    int64_t next_use(const Place& from, const Place& at, cache::SettingSet settings) const;
    // How many of the combinations from `from` on, `from` included, find
    // every one of the settings as it was at `at`.
    int64_t uses_from(const Place& from, const Place& at, cache::SettingSet settings) const;

private:
    struct Level {
        int field = cache::NOT_SWEPT;
        int64_t count = 0;
        int64_t at = 0;
    };

    // uses_from over the outermost `levels` levels alone, as if the sweep
    // had no others.
    int64_t uses_over(size_t levels, const Place& from, const Place& at, cache::SettingSet settings) const;

    std::vector<Level> levels_;
};
