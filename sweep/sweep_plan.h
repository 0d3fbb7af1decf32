// Where a parameter sweep stands, for the store of what its combinations
// compute alike: each level (0 the outermost) writes one setting, given by its
// place in the settings record, and runs through a count of values, of which
// the current combination has number at (from 0).  The sweep sets a level
// when the level starts and its place before each of its values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "blocks/sweep_reuse.h"

class SweepPlan : public sweep_reuse::Ahead {
public:
    void set_level(size_t level, const void* setting, int64_t count);
    void set_at(size_t level, int64_t at);

    Place place() const override;
    int64_t next_use(const Place& at, const sweep_reuse::Settings& settings) const override;
    int64_t uses_from(const Place& at, const sweep_reuse::Settings& settings) const override;
    bool read_next(const sweep_reuse::Settings& settings) const override;

private:
    struct Level {
        const void* setting = nullptr;
        int64_t count = 0;
        int64_t at = 0;
    };
    bool writes_one_of(size_t level, const sweep_reuse::Settings& settings) const;

    std::vector<Level> levels_;
};
