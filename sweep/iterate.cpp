/*
 * Sweeps a block's Iterate settings. The parser builds each Iterator through begin_iterate and the
 * setters, then add_iterate_param appends it to iterator_list as one level. run_iterations(0)
 * checks every level and opens the summary file and a SweepCache. sweep_level then writes each
 * value of a level into block_settings with its label and recurses until run_once runs the block
 * and appends a summary line; close_summary adds the averages. A block with no Iterate runs once,
 * with no summary or cache.
 */
#include "sweep/iterate.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "blocks/block_settings.h"
#include "cache/sweep_cache.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/text_format.h"
#include "script_core/script_date.h"
#include "sweep/block_dispatch.h"
#include "sweep/sweep_plan.h"

// Indexed by IterField: add_iterate_param takes iter_params[field], so row n must describe field
// n. Each title heads a summary column, and its format is as wide as the title, so "SlopeDays"
// (nine characters) pairs with %9d.
const IterParam iter_params[ITER_FIELD_COUNT] = {
    {ITER_SLOPE_FILTER, ITER_FLOAT, "SlopeF", "%6.0f"},
    {ITER_CORV_FILTER_FIRST, ITER_FLOAT, "FastF", "%5.1f"},
    {ITER_CORV_FILTER_SECOND, ITER_FLOAT, "SlowF", "%5.1f"},
    {ITER_BUY_SELL_LEVEL_FIRST, ITER_FLOAT, "BSLev1", "%6.2f"},
    {ITER_BUY_SELL_LEVEL_SECOND, ITER_FLOAT, "BSLev2", "%6.2f"},
    {ITER_SLOPE_DAYS, ITER_INTEGER, "SlopeDays", "%9d"},
    {ITER_FILTER_DAYS, ITER_FLOAT, "FiltDays", "%8.1f"},
    {ITER_LOOKBACK_DAYS, ITER_INTEGER, "LookbkDays", "%10d"},
    {ITER_COMBINE_FIRST, ITER_FLOAT, "Comb1", "%5.0f"},
    {ITER_COMBINE_SECOND, ITER_FLOAT, "Comb2", "%5.0f"},
    {ITER_HOLD_MIN_DAYS, ITER_INTEGER, "HldMinDays", "%10d"},
    {ITER_PENALTY_DAYS, ITER_INTEGER, "PnltyDays", "%9d"},
    {ITER_RELATIVE_RANK_SELL, ITER_INTEGER, "RelRnkSl", "%8d"},
    {ITER_SIGNAL, ITER_TEXT, "  Signal", "%8s"},
    {ITER_POSITIONS, ITER_INTEGER, "Positns", "%7d"},
    {ITER_BUY_MIN_RANK, ITER_FLOAT, "BuyMinRnk", "%9.1f"},
    {ITER_HOLD_MAX_RANK, ITER_FLOAT, "HldMaxRnk", "%9.1f"},
    {ITER_START_DATE, ITER_DATE, "StartDate", "%9s"},
    {ITER_DELAY, ITER_INTEGER, "Delay", "%5d"},
};

std::vector<std::unique_ptr<Iterator>> iterator_list;
// Built by begin_iterate and the Iterator setters, then moved into iterator_list by
// add_iterate_param; there is one Iterator per level, and level 0 is the outermost.
std::unique_ptr<Iterator> pending_iterator;
plat::TextWriter summary_file;
int32_t summary_run_count = 0;
float summary_gain_total = 0.0f;
float summary_drawdown_total = 0.0f;
std::vector<std::string> sweep_labels;

cache::Policy sweep_cache_policy;

namespace {
// Where the running sweep stands, for the cache of what its combinations
// compute alike, and that cache while the sweep that owns it runs.
SweepPlan sweep_plan;
// Set only inside run_iterations(0) while the sweep's cache exists; run_once hands it to each
// combination.
cache::SweepCache* running_cache = nullptr;
// set_level indexes the plan by level, and sweep_is_sound refuses more than MAX_ITERATE_SETTINGS
// levels, so every level has a slot.
static_assert(MAX_ITERATE_SETTINGS <= SweepPlan::MAX_LEVELS, "the plan holds every level of a sweep");
static_assert(ITER_FIELD_COUNT <= cache::SettingSet::MAX_FIELDS, "a set of settings holds every field a sweep writes");
}  // namespace

// kind records the form last begun: 0 is a list of values, 1 is a from/to/step range. SetRangeTo
// and SetRangeStep leave kind alone, so they complete the range begun by SetRangeFrom.
void Iterator::AddValue(std::string_view text) {
    kind = 0;
    values.emplace_back(text);
}

void Iterator::SetRangeFrom(std::string_view text) {
    kind = 1;
    from = text;
}

void Iterator::SetRangeTo(std::string_view text) { to = text; }

void Iterator::SetRangeStep(std::string_view text) { step = text; }

// An Iterator still pending from an earlier Iterate is dropped here.
void begin_iterate() { pending_iterator = std::make_unique<Iterator>(); }

void add_iterate_param(IterField field) {
    // Ignored when there is no pending Iterator or the field is outside the table. Otherwise
    // pending_iterator is left null, so a second call without begin_iterate adds nothing.
    if (!pending_iterator || field < 0 || field >= ITER_FIELD_COUNT) return;
    pending_iterator->param = &iter_params[field];
    iterator_list.push_back(std::move(pending_iterator));
}

void discard_pending_iterators() {
    pending_iterator.reset();
    iterator_list.clear();
    sweep_labels.clear();
}

namespace {

int32_t integer_of(const std::string& text) { return setting_integer(text); }

float float_of(const std::string& text) { return setting_float(text.c_str()); }


// The label formats come from the constant table, each with one conversion
// of the row's type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string label_of(const IterParam& param, int32_t value) { return format_text(param.format, value); }
std::string label_of(const IterParam& param, float value) {
    return format_text(param.format, static_cast<double>(value));
}
std::string label_of(const IterParam& param, const std::string& text) {
    return format_text(param.format, text.c_str());
}
#pragma GCC diagnostic pop

float& float_field(BlockSettings& s, IterField field) {
    switch (field) {
        case ITER_SLOPE_FILTER: return s.SlopeFilter;
        case ITER_CORV_FILTER_FIRST: return s.CorvFilter[0];
        case ITER_CORV_FILTER_SECOND: return s.CorvFilter[1];
        case ITER_BUY_SELL_LEVEL_FIRST: return s.BuySellLevel[0];
        case ITER_BUY_SELL_LEVEL_SECOND: return s.BuySellLevel[1];
        case ITER_FILTER_DAYS: return s.FilterDays;
        case ITER_COMBINE_FIRST: return s.Combine[0];
        case ITER_COMBINE_SECOND: return s.Combine[1];
        case ITER_BUY_MIN_RANK: return s.BuyMinRank;
        // Any field not listed lands here; sweep_level calls this only for rows of type
        // ITER_FLOAT.
        default: return s.HoldMaxRank;  // ITER_HOLD_MAX_RANK, the last float row
    }
}

// Integer and date fields.
int32_t& int_field(BlockSettings& s, IterField field) {
    switch (field) {
        case ITER_SLOPE_DAYS: return s.SlopeDays;
        case ITER_LOOKBACK_DAYS: return s.LookbackDays;
        case ITER_HOLD_MIN_DAYS: return s.HoldMinDays;
        case ITER_PENALTY_DAYS: return s.PenaltyDays;
        case ITER_RELATIVE_RANK_SELL: return s.RelativeRankSell;
        case ITER_POSITIONS: return s.Positions;
        case ITER_START_DATE: return s.StartDate;
        // StartDate sits among the integers because a date is written as its serial. Unlisted
        // fields fall to Delay, and sweep_level calls this only for integer and date rows.
        default: return s.Delay;  // ITER_DELAY, the last integer row
    }
}

// The step of a range must move it towards its end: above 0, a whole number
// for an integer or date setting, and large enough to change a float value
// anywhere in the range.  Reports a range that would never end.
bool step_is_sound(const Iterator& it) {
    const char* problem = nullptr;
    if (it.param->type == ITER_FLOAT) {
        float step = float_of(it.step);
        float from = float_of(it.from), to = float_of(it.to);
        if (!(step > 0.0f))
            problem = "the step must be above 0";
        else if (from <= to && (!(from + step > from) || !(to + step > to)))
            problem = "the step is too small for the range";
    } else if (integer_of(it.step) <= 0) {
        problem = "the step must be a whole number above 0";
    }
    if (!problem) return true;
    print_error_banner();
    std::printf("Iterate(%s .. %s, %s): %s\n", it.from.c_str(), it.to.c_str(), it.step.c_str(), problem);
    return false;
}

// Refuses a block whose Iterate settings cannot all be swept.
bool sweep_is_sound() {
    // The level count is tested first; after that only ranges are checked, since a list has no
    // step.
    if (iterator_list.size() > static_cast<size_t>(MAX_ITERATE_SETTINGS)) {
        print_error_banner();
        std::printf("Too many Iterate settings in one block, at most %d\n", MAX_ITERATE_SETTINGS);
        return false;
    }
    for (const auto& it : iterator_list)
        if (it->kind == 1 && !step_is_sound(*it)) return false;
    return true;
}

void open_summary() {
    if (!summary_file.open(SUMMARY_FILE_NAME)) {
        // "Cannopt" as spelt: users' scripts and logs match this message.
        fatal_error("Cannopt open %s\n", SUMMARY_FILE_NAME);
    }
    summary_run_count = 0;
    summary_gain_total = 0.0f;
    summary_drawdown_total = 0.0f;
    // With Iterate on SlopeDays and Delay, the header reads "AnnGain  MaxDD  SlopeDays  Delay"
    // over "-------  -----  ---------  -----". run_once writes %7.1f%7.2f, seven characters each,
    // so its numbers sit under the first two columns.
    std::string header = "AnnGain  MaxDD";
    for (const auto& it : iterator_list) header += std::string("  ") + it->param->title;
    header += "\n-------  -----";
    for (const auto& it : iterator_list) header += "  " + std::string(std::string(it->param->title).size(), '-');
    header += "\n";
    summary_file.write(header);
}

void close_summary() {
    float gain = 0.0f, drawdown = 0.0f;
    // With no run the averages stay 0 instead of dividing by zero.
    if (summary_run_count > 0) {
        gain = summary_gain_total / static_cast<float>(summary_run_count);
        drawdown = summary_drawdown_total / static_cast<float>(summary_run_count);
    }
    summary_file.printf("\n%7.1f%7.2f  <--Averages\n", static_cast<double>(gain), static_cast<double>(drawdown));
    if (!summary_file.close()) {
        print_error_banner();
        std::printf("Cannot write %s, %s\n", SUMMARY_FILE_NAME, summary_file.error().c_str());
    }
}

// One run of the block, and its line in the summary during a sweep.
void run_once() {
    RunResult result;
    // Without Iterate the block runs once, with no cache and no summary line.
    if (iterator_list.empty()) {
        run_block(result);
        return;
    }
    // What earlier combinations built stands only while its files do.
    running_cache->begin_combination();
    run_block(result, running_cache);
    std::string line = format_text("%7.1f%7.2f", static_cast<double>(result.annual_gain),
                                   static_cast<double>(result.max_drawdown));
    // The labels hold the current value of every level, outermost first, as set by the sweep_level
    // calls above this run.
    for (const std::string& label : sweep_labels) line += "  " + label;
    line += "\n";
    summary_file.write(line);
    ++summary_run_count;
    summary_gain_total += result.annual_gain;
    summary_drawdown_total += result.max_drawdown;
}

// How many values the level runs through, stepped as the sweep steps them.
int64_t value_count(const Iterator& it) {
    if (it.kind == 0) return static_cast<int64_t>(it.values.size());
    // The steps are above 0 (sweep_is_sound).
    auto whole_steps = [](int64_t from, int64_t to, int64_t step) { return from > to ? 0 : (to - from) / step + 1; };
    switch (it.param->type) {
        case ITER_INTEGER:
            return whole_steps(integer_of(it.from), integer_of(it.to), integer_of(it.step));
        case ITER_FLOAT: {
            int64_t count = 0;
            float to = float_of(it.to), step = float_of(it.step);
            // Counted by the same float additions that sweep_level makes, so the count matches the
            // values actually run, whatever the rounding.
            for (float value = float_of(it.from); value <= to; value = value + step) ++count;
            return count;
        }
        case ITER_DATE: {
            int64_t last = fund_db.DateToIndex(script_date(it.to.c_str()));
            // Date ranges step through indexes of the database's date list, so a step of 5 moves
            // five listed dates on, not five calendar days.
            return whole_steps(fund_db.DateToIndex(script_date(it.from.c_str())), last, integer_of(it.step));
        }
        default:
            return 0;
    }
}

// Every value of the Iterate at this level, each written into block_settings
// with its label before the inner levels run.
void sweep_level(int32_t level) {
    const Iterator& it = *iterator_list[static_cast<size_t>(level)];
    const IterParam& param = *it.param;
    std::string& label = sweep_labels[static_cast<size_t>(level)];
    BlockSettings& s = block_settings;
    // Where the sweep stands, for the cache of what combinations share.
    const size_t at = static_cast<size_t>(level);
    // The plan learns the level's field and value count before the first value. run_inner then
    // gives each value its position (0, 1, 2 and so on) before the inner levels run.
    sweep_plan.set_level(at, param.field, value_count(it));
    int64_t number = 0;
    auto run_inner = [&] {
        sweep_plan.set_at(at, number++);
        run_iterations(level + 1);
    };
    if (it.kind == 0) {
        // Each listed text is converted by the row's type; the default branch treats it as a date,
        // written as its serial and labelled in short date form.
        for (const std::string& text : it.values) {
            switch (param.type) {
                case ITER_INTEGER: {
                    int32_t value = integer_of(text);
                    int_field(s, param.field) = value;
                    label = label_of(param, value);
                    break;
                }
                case ITER_FLOAT: {
                    float value = float_of(text);
                    float_field(s, param.field) = value;
                    label = label_of(param, value);
                    break;
                }
                case ITER_TEXT:
                    set_text_setting(s.Signal, text);
                    label = label_of(param, text);
                    break;
                default: {
                    int32_t date = script_date(text.c_str());
                    int_field(s, param.field) = date;
                    label = label_of(param, format_date_short(date));
                    break;
                }
            }
            run_inner();
        }
        return;
    }
    switch (param.type) {
        case ITER_INTEGER: {
            // Held in 64 bits so that adding the step after the last value cannot overflow int32
            // and wrap below to.
            int64_t to = integer_of(it.to), step = integer_of(it.step);
            for (int64_t value = integer_of(it.from); value <= to; value += step) {
                int_field(s, param.field) = static_cast<int32_t>(value);
                label = label_of(param, static_cast<int32_t>(value));
                run_inner();
            }
            break;
        }
        case ITER_FLOAT: {
            float to = float_of(it.to), step = float_of(it.step);
            for (float value = float_of(it.from); value <= to; value = value + step) {
                float_field(s, param.field) = value;
                label = label_of(param, value);
                run_inner();
            }
            break;
        }
        case ITER_DATE: {
            int64_t last = fund_db.DateToIndex(script_date(it.to.c_str())), step = integer_of(it.step);
            for (int64_t day = fund_db.DateToIndex(script_date(it.from.c_str())); day <= last; day += step) {
                // The setting takes the date found at that index, so every swept date is one
                // present in the database.
                int32_t date = fund_db.dates[day];
                int_field(s, param.field) = date;
                label = label_of(param, format_date_short(date));
                run_inner();
            }
            break;
        }
        default:  // a text setting is swept over a list only
            break;
    }
}

}  // namespace

void run_iterations(int32_t level) {
    size_t n = iterator_list.size();
    if (level < 0) level = 0;
    if (static_cast<size_t>(level) >= n) {
        run_once();
        return;
    }
    if (level == 0) {
        // An Iterator that was begun but never given its setting is dropped.
        pending_iterator.reset();
        if (!sweep_is_sound()) {
            // An unsound sweep drops all Iterate settings and runs nothing.
            discard_pending_iterators();
            return;
        }
        sweep_labels.assign(n, std::string());
        open_summary();
        // The combinations share what they compute alike until the sweep
        // ends, on every path; then all it kept goes back to the system.
        {
            // The plan is reset before the cache takes its address. Running clears running_cache
            // when the scope ends, so no pointer to the destroyed cache remains once close_summary
            // runs.
            sweep_plan = SweepPlan();
            cache::SweepCache cache(sweep_cache_policy, &sweep_plan);
            struct Running {
                explicit Running(cache::SweepCache* c) { running_cache = c; }
                ~Running() { running_cache = nullptr; }
                Running(const Running&) = delete;
                Running& operator=(const Running&) = delete;
            } running(&cache);
            sweep_level(level);
        }
        close_summary();
        // Clearing the Iterate settings after the sweep means the next block starts with none.
        discard_pending_iterators();
        return;
    }
    sweep_level(level);
}
