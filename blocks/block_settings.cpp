/*
 * Keeps the settings record of the current block and the code that resets, converts, checks and
 * echoes it. A block header calls reset_block_settings, the settings lines go through
 * setting_integer, setting_float, copy_setting_text and add_init_position, and
 * validate_block_settings then settles the dates against fund_db before running the kind's own
 * check. That check fills the kind's defaults and stops at the first problem, reporting it through
 * fail, which prints the error banner and returns 1. print_block_header echoes the completed
 * record by kind. Validation reads fund_db.dates[0] and fund_db.end_date, so the database must be
 * open with its days loaded first.
 */
#include "blocks/block_settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/console.h"
#include "platform/text_format.h"

// The one record that the settings lines fill and the runners read. default_block_settings is
// value-initialised, so it holds exactly the in-class defaults of BlockSettings.
BlockSettings block_settings;
const BlockSettings default_block_settings{};

// StopDate and kind are written after the copy, because the defaults hold 0 for both.
void reset_block_settings(int32_t kind) {
    block_settings = default_block_settings;
    block_settings.StopDate = fund_db.end_date;
    block_settings.kind = kind;
}

// The 64-bit accumulator lets the limit check see a value above INT32_MAX before it can wrap, so
// "2147483648" gives INT32_MAX. Parsing stops at the first non-digit, so an empty text, a leading
// '-' or a leading space gives 0.
int32_t setting_integer(std::string_view text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

// A null text gives 0. strtof reads the leading number and ignores what follows, and text with no
// number gives 0.
float setting_float(const char* text) { return text ? std::strtof(text, nullptr) : 0.0f; }

// One byte is always kept for the terminator. A 6-byte field given "ABCDEFG" receives "ABCDE", and
// a field of size 0 is left untouched.
void copy_setting_text(char* field, size_t field_size, std::string_view text) {
    if (field_size == 0) return;
    size_t n = text.size() < field_size - 1 ? text.size() : field_size - 1;
    if (n > 0) std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// A negative count is put back to 0 so that it can index the array. A full list leaves the entries
// as they are and only counts the refusal, which validate_block_settings reports later.
bool add_init_position(BlockSettings& settings, std::string_view fund, int32_t date) {
    if (settings.InitPositionCount < 0) settings.InitPositionCount = 0;
    if (settings.InitPositionCount >= MAX_INIT_POSITIONS) {
        ++settings.InitPositionsRefused;
        return false;
    }
    InitPositionEntry& entry = settings.InitPositions[settings.InitPositionCount];
    // Five characters plus the terminator fill the 6-byte fund field.
    set_text_setting(entry.fund, fund.substr(0, 5));
    entry.date = date;
    ++settings.InitPositionCount;
    return true;
}

namespace {

// Each not-set test compares against its sentinel, and the float test compares exactly. A float
// setting given as -1 therefore reads as not set, and a text counts as set once its first
// character is not '\0'.
bool is_set(float value) { return value != SETTING_NOT_SET_FLOAT; }
bool is_set(int32_t value) { return value != SETTING_NOT_SET; }
bool is_set(const char* text) { return text[0] != '\0'; }

// The format attribute lets the compiler check the arguments against the format. Returning 1 lets
// a check end with "return fail(...)".
__attribute__((format(printf, 1, 2))) int32_t fail(const char* format, ...) {
    print_error_banner();
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    return 1;
}

int32_t not_specified(const char* name) { return fail("%s not specified\n", name); }

// A setting the kind needs: true after reporting it when it is not set.
template <typename T>
bool missing(const T& value, const char* name) {
    // Reports the missing setting by name and returns true, so the caller can stop at this first
    // failure.
    if (is_set(value)) return false;
    not_specified(name);
    return true;
}

void default_history_days(BlockSettings& s) {
    if (!is_set(s.HistoryDays)) s.HistoryDays = fund_db.ndays;
}

void default_hold_min_days(BlockSettings& s) {
    if (!is_set(s.HoldMinDays)) s.HoldMinDays = 1;
}

void default_relative_rank_sell(BlockSettings& s, int32_t value) {
    if (!is_set(s.RelativeRankSell)) s.RelativeRankSell = value;
}

// Any nonzero Delay becomes 1, so later code sees only 0 or 1.
void normalize_delay(BlockSettings& s) { s.Delay = s.Delay != 0 ? 1 : 0; }

// A zero Penalty forces PenaltyDays to 0 even when it was given. A nonzero Penalty needs
// PenaltyDays, and the message text depends on the kind.
int32_t penalty_test(BlockSettings& s, const char* message) {
    if (s.Penalty == 0.0f) {
        s.PenaltyDays = 0;
        return 0;
    }
    if (!is_set(s.PenaltyDays)) return fail("%s", message);
    return 0;
}

// Delta position and delta value need SlopeDays, and the EMA type needs SlopeFilter. An unset type
// (329) or any other code fails.
int32_t slope_test(const BlockSettings& s) {
    switch (s.SlopeRankType) {
        case SLOPE_DELTA_POSITION:
        case SLOPE_DELTA_VALUE:
            if (missing(s.SlopeDays, "SlopeDays")) return 1;
            return 0;
        case SLOPE_DELTA_VALUE_EMA:
            if (missing(s.SlopeFilter, "SlopeFilter")) return 1;
            return 0;
        default:
            return fail("SlopeRankType not specified\n");
    }
}

// A Signal without an MMarket is refused. Either one alone, or neither, passes.
int32_t signal_needs_mmarket(const BlockSettings& s) {
    if (is_set(s.Signal) && !is_set(s.MMarket)) return fail("MMarket not defined with signal\n");
    return 0;
}

// The "with Penalty" wording is used by kinds 263, 266, 267, 269, 274, 276 and 278, and the plain
// wording by 264, 265 and 268.
const char PENALTY_WITH_PENALTY[] = "PenaltyDays not specified with Penalty\n";
const char PENALTY_PLAIN[] = "PenaltyDays not specified\n";

// Kinds 263-266 up to their RelativeRankSell default.
int32_t check_family_trade(BlockSettings& s, bool needs_corv_filter, const char* penalty_message,
                           int32_t relative_rank_sell) {
    // HistoryDays is defaulted before the first check, so it is filled even when a later check
    // fails. RelativeRankSell defaults to 0 for 263 and 266 and to 1 for 264 and 265.
    default_history_days(s);
    if (missing(s.MMarket, "MMarket")) return 1;
    if (missing(s.Family, "Family")) return 1;
    if (needs_corv_filter && missing(s.CorvFilter[0], "CorvFilter")) return 1;
    if (missing(s.HoldMinDays, "HoldMinDays")) return 1;
    if (missing(s.Positions, "Positions")) return 1;
    if (s.Positions > MAX_POSITIONS) return fail("Positions cannot exceed %d\n", MAX_POSITIONS);
    if (penalty_test(s, penalty_message)) return 1;
    if (missing(s.BuyMinRank, "BuyMinRank")) return 1;
    if (missing(s.HoldMaxRank, "HoldMaxRank")) return 1;
    default_relative_rank_sell(s, relative_rank_sell);
    return 0;
}

// Kinds 269 (after its FilterDays), 274 and 276.
int32_t check_level_trade(BlockSettings& s) {
    // Only the first BuySellLevel is required. The second stays -1 when it is not given.
    if (missing(s.LookbackDays, "LookbackDays")) return 1;
    if (missing(s.Fund, "Fund")) return 1;
    if (missing(s.Index, "Index")) return 1;
    if (missing(s.BuySellLevel[0], "BuySellLevel")) return 1;
    default_history_days(s);
    if (signal_needs_mmarket(s)) return 1;
    normalize_delay(s);
    default_hold_min_days(s);
    return penalty_test(s, PENALTY_WITH_PENALTY);
}

// Each case returns at its first failure, so only one problem is reported per block. Kinds without
// a case (270-273 and 275) pass with no check.
int32_t check_kind(BlockSettings& s) {
    switch (s.kind) {
        case BLOCK_CORV_RANK:
            if (missing(s.Family, "Family")) return 1;
            if (missing(s.CorvFilter[0], "CorvFilter")) return 1;
            return 0;
        case BLOCK_SLOPE_RANK:
            if (missing(s.Family, "Family")) return 1;
            if (missing(s.CorvFilter[0], "CorvFilter")) return 1;
            return slope_test(s);
        case BLOCK_COMBINE_RANK:
            if (missing(s.Family, "Family")) return 1;
            if (missing(s.CorvFilter[0], "CorvFilter")) return 1;
            if (slope_test(s)) return 1;
            if (missing(s.Combine[0], "Combine")) return 1;
            return 0;
        case BLOCK_CORV_FAMILY_TRADE:
            return check_family_trade(s, true, PENALTY_WITH_PENALTY, 0);
        case BLOCK_SLOPE_FAMILY_TRADE:
            // The slope check runs after the common family checks, so a missing family setting is
            // reported before a slope problem.
            if (check_family_trade(s, true, PENALTY_PLAIN, 1)) return 1;
            return slope_test(s);
        case BLOCK_COMBINE_FAMILY_TRADE:
            if (check_family_trade(s, true, PENALTY_PLAIN, 1)) return 1;
            if (missing(s.Combine[0], "Combine")) return 1;
            return slope_test(s);
        case BLOCK_EXPR_FAMILY_TRADE:
            return check_family_trade(s, false, PENALTY_WITH_PENALTY, 0);
        case BLOCK_CORV_PAIR_TRADE:
            normalize_delay(s);
            default_history_days(s);
            if (signal_needs_mmarket(s)) return 1;
            if (missing(s.CorvFilter[0], "CorvFilter")) return 1;
            if (missing(s.Fund, "Fund")) return 1;
            if (missing(s.Index, "Index")) return 1;
            default_hold_min_days(s);
            return penalty_test(s, PENALTY_WITH_PENALTY);
        case BLOCK_SIGNAL_PAIR_TRADE:
            normalize_delay(s);
            default_history_days(s);
            if (missing(s.Signal, "Signal")) return 1;
            if (missing(s.Fund, "Fund")) return 1;
            if (missing(s.Index, "Index")) return 1;
            default_hold_min_days(s);
            return penalty_test(s, PENALTY_PLAIN);
        case BLOCK_BBAND_TRADE:
            if (missing(s.FilterDays, "FilterDays")) return 1;
            return check_level_trade(s);
        case BLOCK_RSI_TRADE:
        case BLOCK_LINEAR_REG_TRADE:
            return check_level_trade(s);
        case BLOCK_CORV_FAMILY_PERIOD:
            if (missing(s.Family, "Family")) return 1;
            if (missing(s.CorvFilter[0], "CorvFilter")) return 1;
            if (missing(s.BuyMinRank, "BuyMinRank")) return 1;
            if (missing(s.HoldMaxRank, "HoldMaxRank")) return 1;
            if (missing(s.LookbackDays, "LookbackDays")) return 1;
            default_relative_rank_sell(s, 0);
            default_history_days(s);
            return 0;
        case BLOCK_CORV_FAMILY_EVAL:
            if (missing(s.Family, "Family")) return 1;
            if (missing(s.CorvFilter[0], "CorvFilter")) return 1;
            default_hold_min_days(s);
            if (penalty_test(s, PENALTY_WITH_PENALTY)) return 1;
            if (missing(s.BuyMinRank, "BuyMinRank")) return 1;
            if (missing(s.HoldMaxRank, "HoldMaxRank")) return 1;
            default_relative_rank_sell(s, 0);
            default_history_days(s);
            return 0;
        default:
            return 0;
    }
}

int32_t default_start_date(const BlockSettings& s) {
    // A nonzero PellCompatibility takes this date for every kind before the kind is looked at.
    if (s.PellCompatibility != 0) return 32507;  // 12/30/1988
    switch (s.kind) {
        case BLOCK_CORV_FAMILY_TRADE:
        case BLOCK_SLOPE_FAMILY_TRADE:
        case BLOCK_COMBINE_FAMILY_TRADE:
        case BLOCK_EXPR_FAMILY_TRADE:
        case BLOCK_CORV_FAMILY_PERIOD:
        case BLOCK_CORV_FAMILY_EVAL:
            return 32402;  // 09/16/1988
        default:
            return 32387;  // 09/01/1988
    }
}

}  // namespace

int32_t validate_block_settings(BlockSettings& s) {
    // StartDate is given its default and tested against the range, while a StopDate past the end
    // is clamped to end_date rather than refused.
    const int32_t first_date = fund_db.dates[0];
    const int32_t end_date = fund_db.end_date;

    if (!is_set(s.StartDate)) s.StartDate = default_start_date(s);
    if (s.StartDate > s.StopDate) return fail("StartDate later than StopDate\n");
    if (s.StartDate < first_date || s.StartDate > end_date) return fail("Bad StartDate\n");
    if (s.StopDate < first_date) return fail("Bad StopDate\n");
    if (s.StopDate > end_date) s.StopDate = end_date;

    // Refused InitPosition lines fail the block outright, so a run never starts from a partial
    // list.
    if (s.InitPositionsRefused > 0)
        return fail("More than %d InitPosition lines in one block\n", MAX_INIT_POSITIONS);
    // The count is held at the array size before it is used to index the entries.
    int32_t count = s.InitPositionCount < MAX_INIT_POSITIONS ? s.InitPositionCount : MAX_INIT_POSITIONS;
    for (int32_t i = 0; i < count; ++i) {
        const InitPositionEntry& entry = s.InitPositions[i];
        if (entry.date > s.StopDate) return fail("InitPosition date > StopDate\n");
        // The latest InitPosition date becomes the start. For StartDate 32402 with entries at
        // 32500 and 32450, StartDate ends at 32500. Each entry is at most StopDate, so StartDate
        // stays no later than StopDate.
        if (entry.date > s.StartDate) s.StartDate = entry.date;
    }

    return check_kind(s);
}

void print_rank_thresholds(const BlockSettings& s) {
    // With the percent flag the rank prints with one decimal and a '%', so 10 shows as "10.0%";
    // without it, it prints as a whole number, "10".
    if (s.BuyMinRankPercent)
        std::printf("BuyMinRank = %.1f%%\n", s.BuyMinRank);
    else
        std::printf("BuyMinRank = %.0f\n", s.BuyMinRank);
    if (s.HoldMaxRankPercent)
        std::printf("HoldMaxRank = %.1f%%\n", s.HoldMaxRank);
    else
        std::printf("HoldMaxRank = %.0f\n", s.HoldMaxRank);
}

namespace {


void print_date_line(const char* key, int32_t date) { std::printf("%s = %s\n", key, format_date_short(date).c_str()); }

void print_start_stop(const BlockSettings& s) {
    print_date_line("StartDate", s.StartDate);
    print_date_line("StopDate", s.StopDate);
}

void print_hold_and_penalty(const BlockSettings& s) {
    std::printf("HoldMinDays = %d\n", s.HoldMinDays);
    std::printf("PenaltyDays = %d\n", s.PenaltyDays);
    std::printf("Penalty = %.2f%%\n", s.Penalty);
}

void print_corv_filter(const BlockSettings& s) {
    std::printf("CorvFilter = %.0f, %.0f\n", s.CorvFilter[0], s.CorvFilter[1]);
}

void print_family_trade(const BlockSettings& s) {
    // The prefix is indexed by kind minus 263, so only kinds 263-266 may reach this function; 264
    // picks "Slope".
    static const char* const prefixes[] = {"Corv", "Slope", "Comb", "Expr"};
    const std::string stop = format_date_short(s.StopDate);
    print_title(format_text("%sFamilyTrade history of %s %s", prefixes[s.kind - BLOCK_CORV_FAMILY_TRADE], s.Family,
                            stop.c_str()));
    // The slope lines appear only for kinds 264 and 265. An unknown rank type prints an empty
    // value.
    const bool slope = s.kind == BLOCK_SLOPE_FAMILY_TRADE || s.kind == BLOCK_COMBINE_FAMILY_TRADE;
    if (slope) {
        std::printf("SlopeRankType = ");
        switch (s.SlopeRankType) {
            case SLOPE_DELTA_POSITION: std::printf("DeltaPosition\n"); break;
            case SLOPE_DELTA_VALUE: std::printf("DeltaValue\n"); break;
            case SLOPE_DELTA_VALUE_EMA: std::printf("DeltaValueEMA\n"); break;
            default: std::printf("\n"); break;
        }
    }
    // Kind 266 gets no CorvFilter line, matching its check, which does not require one.
    if (s.kind != BLOCK_EXPR_FAMILY_TRADE) print_corv_filter(s);
    if (slope) {
        if (s.SlopeRankType == SLOPE_DELTA_POSITION || s.SlopeRankType == SLOPE_DELTA_VALUE)
            std::printf("SlopeDays = %d\n", s.SlopeDays);
        else if (s.SlopeRankType == SLOPE_DELTA_VALUE_EMA)
            std::printf("SlopeFilter = %.0f\n", s.SlopeFilter);
    }
    if (s.kind == BLOCK_COMBINE_FAMILY_TRADE) std::printf("Combine = %.0f, %.0f\n", s.Combine[0], s.Combine[1]);
    std::printf("Family = %s\n", s.Family);
    std::printf("MMarket = %s\n", s.MMarket);
    std::printf("Signal = %s\n", s.Signal);
    std::printf("QdlFile = %s\n", s.QdlFile);
    print_start_stop(s);
    std::printf("Positions = %d\n", s.Positions);
    std::printf("RelativeRankSell = %d\n", s.RelativeRankSell);
    print_rank_thresholds(s);
    print_hold_and_penalty(s);
}

void print_corv_pair_trade(const BlockSettings& s) {
    const std::string stop = format_date_short(s.StopDate);
    print_title(format_text("Corvanta Pair Trade history of %s/%s %s", s.Fund, s.Index, stop.c_str()));
    std::printf("Fund = %s\n", s.Fund);
    std::printf("Index = %s\n", s.Index);
    print_corv_filter(s);
    std::printf("Delay = %d\n", s.Delay);
    std::printf("MMarket = %s\n", s.MMarket);
    std::printf("Signal = %s\n", s.Signal);
    std::printf("QdlFile = %s\n", s.QdlFile);
    std::printf("CreateSignal = %s\n", s.CreateSignal);
    print_start_stop(s);
    print_hold_and_penalty(s);
}

void print_signal_pair_trade(const BlockSettings& s) {
    const std::string stop = format_date_short(s.StopDate);
    print_title(
        format_text("Signal Pair Trade history of %s/%s using %s %s", s.Fund, s.Index, s.Signal, stop.c_str()));
    std::printf("Fund = %s\n", s.Fund);
    std::printf("Index = %s\n", s.Index);
    std::printf("Signal = %s\n", s.Signal);
    std::printf("Delay = %d\n", s.Delay);
    std::printf("QdlFile = %s\n", s.QdlFile);
    print_start_stop(s);
    print_hold_and_penalty(s);
}

void print_level_trade(const BlockSettings& s) {
    // Any kind other than 269 and 274 is named "Linear Regression". Only 276 reaches here besides
    // those two.
    const char* name = s.kind == BLOCK_BBAND_TRADE ? "Bollinger Band" : s.kind == BLOCK_RSI_TRADE ? "RSI" : "Linear Regression";
    const std::string stop = format_date_short(s.StopDate);
    print_title(format_text("%s Trade history of %s/%s %s", name, s.Fund, s.Index, stop.c_str()));
    std::printf("Fund = %s\n", s.Fund);
    std::printf("Index = %s\n", s.Index);
    std::printf("BuySellLevel = %.1f", s.BuySellLevel[0]);
    // The second level is printed only when it was set.
    if (s.BuySellLevel[1] != SETTING_NOT_SET_FLOAT) std::printf(", %.1f", s.BuySellLevel[1]);
    std::printf("\nLookbackDays = %d\n", s.LookbackDays);
    if (s.kind == BLOCK_BBAND_TRADE) std::printf("FilterDays = %.1f\n", s.FilterDays);
    std::printf("Delay = %d\n", s.Delay);
    std::printf("MMarket = %s\n", s.MMarket);
    std::printf("Signal = %s\n", s.Signal);
    std::printf("QdlFile = %s\n", s.QdlFile);
    std::printf("CreateSignal = %s\n", s.CreateSignal);
    print_start_stop(s);
    print_hold_and_penalty(s);
}

void print_family_study(const BlockSettings& s) {
    const char* name = s.kind == BLOCK_CORV_FAMILY_PERIOD ? "CorvFamilyPeriod" : "CorvFamilyEval";
    const std::string stop = format_date_short(s.StopDate);
    print_title(format_text("%s history of %s %s", name, s.Family, stop.c_str()));
    print_corv_filter(s);
    std::printf("Family = %s\n", s.Family);
    std::printf("QdlFile = %s\n", s.QdlFile);
    print_start_stop(s);
    print_rank_thresholds(s);
    // The period study echoes its LookbackDays, and the eval study echoes its hold and penalty
    // lines instead.
    if (s.kind == BLOCK_CORV_FAMILY_PERIOD)
        std::printf("LookbackDays = %d\n", s.LookbackDays);
    else
        print_hold_and_penalty(s);
}

}  // namespace

// Kinds without a case, including the rank blocks 260-262, print no header.
void print_block_header(const BlockSettings& s) {
    switch (s.kind) {
        case BLOCK_CORV_FAMILY_TRADE:
        case BLOCK_SLOPE_FAMILY_TRADE:
        case BLOCK_COMBINE_FAMILY_TRADE:
        case BLOCK_EXPR_FAMILY_TRADE:
            print_family_trade(s);
            break;
        case BLOCK_CORV_PAIR_TRADE:
            print_corv_pair_trade(s);
            break;
        case BLOCK_SIGNAL_PAIR_TRADE:
            print_signal_pair_trade(s);
            break;
        case BLOCK_BBAND_TRADE:
        case BLOCK_RSI_TRADE:
        case BLOCK_LINEAR_REG_TRADE:
            print_level_trade(s);
            break;
        case BLOCK_CORV_FAMILY_PERIOD:
        case BLOCK_CORV_FAMILY_EVAL:
            print_family_study(s);
            break;
        default:
            break;
    }
}
