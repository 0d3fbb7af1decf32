// The Iterate parameter sweep: settings written as Iterate(...) are collected
// while a block's settings lines are read, and the finished block then runs
// once for every combination of their values, with a line per run in the
// summary file "ostrel.sum".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/block_settings.h"
#include "cache/sweep_cache.h"
#include "platform/platform.h"
#include "sweep/run_state.h"

// Value types of a sweepable setting.
constexpr int32_t ITER_INTEGER = 0;
constexpr int32_t ITER_FLOAT = 1;
constexpr int32_t ITER_TEXT = 2;
constexpr int32_t ITER_DATE = 3;

struct IterParam {
    IterField field;     // the BlockSettings field the value goes to
    int32_t type;        // ITER_INTEGER, ITER_FLOAT, ITER_TEXT or ITER_DATE
    const char* title;   // heads its column in the summary file
    const char* format;  // of its label, as wide as the title
};

extern const IterParam iter_params[ITER_FIELD_COUNT];

// At most this many Iterate settings in one block.
constexpr int32_t MAX_ITERATE_SETTINGS = 10;

// One Iterate(...) value of the current block: a list of values or a range
// with its step.  The texts are the script's words, converted by the type of
// the setting when the block runs.
class Iterator {
public:
    int32_t kind = 0;  // 0 a list, 1 a range
    const IterParam* param = nullptr;
    std::string from, to, step;
    std::vector<std::string> values;

    void AddValue(std::string_view text);
    void SetRangeFrom(std::string_view text);
    void SetRangeTo(std::string_view text);
    void SetRangeStep(std::string_view text);
};

constexpr const char* SUMMARY_FILE_NAME = "ostrel.sum";

// "Iterate(" was read: a new, empty Iterate becomes the pending one (one still
// pending is dropped).
void begin_iterate();
// A settings value written as Iterate(...) is complete: the pending Iterate is
// bound to the setting's row and appended to iterator_list.
void add_iterate_param(IterField field);
// Drops the Iterate settings of a block that a syntax error abandoned.
void discard_pending_iterators();

// Runs the finished block (level 0): once, or once for every combination of
// its Iterate values, the first Iterate setting outermost; calls itself with
// level + 1 for the inner levels.  A sweep owns a cache of what its
// combinations compute alike, under sweep_cache_policy, and hands it down to
// every run.
void run_iterations(int32_t level);

// The limits of the sweeps' cache (ostrel_noreuse switches its keeping off).
extern cache::Policy sweep_cache_policy;
