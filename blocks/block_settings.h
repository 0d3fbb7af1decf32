// The settings record of the current command block: reset from its defaults
// at every block header, filled by the settings lines, then checked,
// completed and echoed by the block's runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blocks/run_state.h"

// The block kind: the lexer's code of the header keyword (270 to 272 for the
// header names T76, T17 and T87).  275 is the FamPrint code and selects no runner.
enum BlockKind : int32_t {
    BLOCK_CORV_RANK = 260,
    BLOCK_SLOPE_RANK = 261,
    BLOCK_COMBINE_RANK = 262,
    BLOCK_CORV_FAMILY_TRADE = 263,
    BLOCK_SLOPE_FAMILY_TRADE = 264,
    BLOCK_COMBINE_FAMILY_TRADE = 265,
    BLOCK_EXPR_FAMILY_TRADE = 266,
    BLOCK_CORV_PAIR_TRADE = 267,
    BLOCK_SIGNAL_PAIR_TRADE = 268,
    BLOCK_BBAND_TRADE = 269,
    BLOCK_T76 = 270,
    BLOCK_T17 = 271,
    BLOCK_T87 = 272,
    BLOCK_PORTFOLIO = 273,
    BLOCK_RSI_TRADE = 274,
    BLOCK_NONE = 275,
    BLOCK_LINEAR_REG_TRADE = 276,
    BLOCK_CORV_FAMILY_PERIOD = 277,
    BLOCK_CORV_FAMILY_EVAL = 278,
};

// Values of the SlopeRankType setting (the codes of its keywords, and the
// end-of-line code for not set).
constexpr int32_t SLOPE_DELTA_POSITION = 281;
constexpr int32_t SLOPE_DELTA_VALUE = 282;
constexpr int32_t SLOPE_DELTA_VALUE_EMA = 283;
constexpr int32_t SLOPE_RANK_TYPE_NOT_SET = 329;

// Not set: -32768 for integer settings, -1.0 for float settings, "" for texts.
constexpr int32_t SETTING_NOT_SET = -32768;
constexpr float SETTING_NOT_SET_FLOAT = -1.0f;

constexpr int32_t MAX_POSITIONS = 50;
constexpr int32_t MAX_INIT_POSITIONS = 50;

struct InitPositionEntry {
    int32_t date = 0;     // date serial
    char fund[6] = {};    // up to 5 characters of the fund symbol
};

// The settings that a sweep can write (Iterate), each named by its field: one
// per row of the sweep's table of them (sweep/iterate.h) and in its order (each
// of the two values of CorvFilter, Combine and BuySellLevel has its own).
enum IterField : int32_t {
    ITER_SLOPE_FILTER,
    ITER_CORV_FILTER_FIRST,
    ITER_CORV_FILTER_SECOND,
    ITER_BUY_SELL_LEVEL_FIRST,
    ITER_BUY_SELL_LEVEL_SECOND,
    ITER_SLOPE_DAYS,
    ITER_FILTER_DAYS,
    ITER_LOOKBACK_DAYS,
    ITER_COMBINE_FIRST,
    ITER_COMBINE_SECOND,
    ITER_HOLD_MIN_DAYS,
    ITER_PENALTY_DAYS,
    ITER_RELATIVE_RANK_SELL,
    ITER_SIGNAL,
    ITER_POSITIONS,
    ITER_BUY_MIN_RANK,
    ITER_HOLD_MAX_RANK,
    ITER_START_DATE,
    ITER_DELAY,
    ITER_FIELD_COUNT
};

struct BlockSettings {
    float CorvFilter[2] = {-1.0f, -1.0f};
    float SlopeFilter = -1.0f;
    int32_t SlopeDays = SETTING_NOT_SET;
    float FilterDays = -1.0f;
    int32_t LookbackDays = SETTING_NOT_SET;
    float Combine[2] = {-1.0f, -1.0f};
    float BuySellLevel[2] = {-1.0f, -1.0f};
    int32_t StartDate = SETTING_NOT_SET;
    int32_t StopDate = 0;  // the database end date after a reset
    int32_t DumpDate = 0;
    int32_t TaxLots = 0;
    float BuyMinRank = -1.0f;
    int32_t BuyMinRankPercent = 0;
    float HoldMaxRank = -1.0f;
    int32_t HoldMaxRankPercent = 0;
    int32_t RelativeRankSell = SETTING_NOT_SET;
    int32_t SlopeRankType = SLOPE_RANK_TYPE_NOT_SET;
    int32_t DisplayRankPositions = 0;
    int32_t RankInterval = 5;
    int32_t kind = 0;  // a BlockKind
    int32_t PellCompatibility = 0;
    int32_t Positions = SETTING_NOT_SET;
    int32_t HoldMinDays = SETTING_NOT_SET;
    int32_t PenaltyDays = SETTING_NOT_SET;
    int32_t Delay = 1;
    int32_t HistoryDays = SETTING_NOT_SET;
    float Penalty = 0.0f;
    float MarginLoanRate = -1.0f;
    char Family[41] = {};
    char MMarket[40] = {};
    char Signal[40] = {};
    char CreateSignal[40] = {};
    char QdlFile[40] = {};
    char AdjustedQdlFile[40] = {};
    char MarginLoanFund[40] = {};
    char Fund[40] = {};
    char Index[40] = {};
    char Name[40] = {};
    int32_t MMarketFund = 0;
    int32_t MMarketMember = 0;
    int32_t InitPositionCount = 0;
    InitPositionEntry InitPositions[MAX_INIT_POSITIONS] = {};
    // InitPosition lines refused because the list was full; the settings
    // check reports them, so the block does not run with a partial list.
    int32_t InitPositionsRefused = 0;
};

// What every block header starts from.
extern const BlockSettings default_block_settings;

// A block header's reset: the defaults, StopDate the database end date, and
// the header's block kind.
void reset_block_settings(int32_t kind);

// The conversions of settings values: an integer from the text's leading
// digits (5.9 gives 5, 1e3 gives 1, .5 gives 0), held at the int32 maximum
// rather than overflowing; a 32-bit float of the decimal number.
int32_t setting_integer(std::string_view text);
float setting_float(const char* text);

// Copies a text setting into its field, cut to what the field holds.
void copy_setting_text(char* field, size_t field_size, std::string_view text);
template <size_t N>
void set_text_setting(char (&field)[N], std::string_view text) {
    copy_setting_text(field, N, text);
}

// Appends an initial position (the first five characters of the fund symbol);
// a full list refuses the entry, counts it and returns false.
bool add_init_position(BlockSettings& settings, std::string_view fund, int32_t date);

// Fills the defaults of the block's kind and checks what the block needs:
// 0 when it may run, 1 after the error banner and the first problem found.
int32_t validate_block_settings(BlockSettings& settings);

// The title and "Key = value" lines of a trading or study block.
void print_block_header(const BlockSettings& settings);

// The BuyMinRank and HoldMaxRank lines of the echo.
void print_rank_thresholds(const BlockSettings& settings);
