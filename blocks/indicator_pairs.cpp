/*
 * Marks the buy and sell days of a loaded pair for four indicator rules and runs each rule as a
 * block through run_pair_strategy. Each mark_ function reads the pair's first common day and
 * working_days(). It then steps its indicator day by day and calls MarkBuy or MarkSell on the
 * PairTrade. The relative-strength rule uses the daily changes of both series; the other three use
 * only the Fund's prices. The three band rules hand each day's quantity and bands to band_step,
 * and their BandState carries the position from one day to the next. The run_ functions wrap a
 * rule in a PairStrategy whose titles come from block_settings.
 */
#include "blocks/indicator_pairs.h"

#include <cstdio>
#include <vector>

#include "blocks/block_settings.h"
#include "blocks/indicators.h"
#include "blocks/pair_strategy.h"
#include "blocks/pair_trade.h"
#include "builtins/conventions.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/text_format.h"

namespace {

// The daily change of a series on day d (d >= 1).
float daily_change(const std::vector<float>& x, int32_t d) { return (x[d] - x[d - 1]) / x[d - 1]; }

// The weight 2 / (period + 1) of an exponential average: the sum in float,
// the division in double.
double smoothing(float period) { return 2.0 / static_cast<double>(period + 1.0f); }

// One exponential-average step a x (1 - w) + b x w, formed in double.
float ema_step(float a, float b, double w) {
    // Worked: a = 1, b = 3, w = 0.5 gives 1 x 0.5 + 3 x 0.5 = 2. The float cast happens once,
    // after both products and the sum.
    return static_cast<float>(static_cast<double>(a) * (1.0 - w) + static_cast<double>(b) * w);
}

// BAND_NO_MARK leaves the day unmarked, so the simulator keeps whatever side the last mark chose.
void apply_mark(PairTrade& trade, BandMark mark, int32_t day) {
    if (mark == BAND_MARK_BUY) trade.MarkBuy(day);
    else if (mark == BAND_MARK_SELL) trade.MarkSell(day);
}

// levels[0] is always used. Only when levels[1] differs from SETTING_NOT_SET_FLOAT do the second
// bands exist; otherwise extreme is false and band_step never reads lower2 or upper2.
bool has_extreme_level(const float levels[2]) { return levels[1] != SETTING_NOT_SET_FLOAT; }

// Bands at a distance below and above a line: line -/+ level x spread.
void bands_around(Bands& b, float line, float spread, const float levels[2]) {
    b.lower1 = line - levels[0] * spread;
    b.upper1 = line + levels[0] * spread;
    b.extreme = has_extreme_level(levels);
    if (b.extreme) {
        b.lower2 = line - levels[1] * spread;
        b.upper2 = line + levels[1] * spread;
    }
}

// Bands at a percent distance from a line: line x (1 -/+ level x 0.01).
float percent_of(float line, double factor) { return static_cast<float>(static_cast<double>(line) * factor); }
void percent_bands(Bands& b, float line, const float levels[2]) {
    b.lower1 = percent_of(line, 1.0 - static_cast<double>(levels[0]) * 0.01);
    b.upper1 = percent_of(line, 1.0 + static_cast<double>(levels[0]) * 0.01);
    b.extreme = has_extreme_level(levels);
    if (b.extreme) {
        b.lower2 = percent_of(line, 1.0 - static_cast<double>(levels[1]) * 0.01);
        b.upper2 = percent_of(line, 1.0 + static_cast<double>(levels[1]) * 0.01);
    }
}

}  // namespace

void mark_corv_pair(PairTrade& trade, float c1, float c2, int32_t stop_day, RecentCorvValues& recent) {
    const int32_t ndays = working_days();
    // A stop day past the working history is pulled back to its last day. A stop day at or before
    // f leaves the day loop empty, so only the mark on f is set.
    if (stop_day > ndays - 1) stop_day = ndays - 1;
    // The table is cleared before the early return, so a pair with nothing to mark shows no values
    // left over from an earlier use of the same RecentCorvValues.
    recent = RecentCorvValues{};
    recent.stop_day = stop_day;
    const int32_t f = trade.first_common_day();
    // A pair whose common data begin past the working history (after -d)
    // has nothing to mark; the simulation then refuses to run.
    if (f < 0 || f >= ndays) return;
    const std::vector<float>& F = trade.fund().prices;
    const std::vector<float>& I = trade.index().prices;

    // n is nearest_int(c1), cut to the ndays - f days from f on, so the seed loop never reads past
    // the last working day. For example, with ndays - f = 5 any larger n becomes 5.
    int32_t n = nearest_int(c1);
    if (n > ndays - f) n = ndays - f;
    // The seed: the changes over the first n days, the first one only when
    // the series has a day before f.
    auto seed = [&](const FundSlot& slot) {
        const std::vector<float>& x = slot.prices;
        float sum = 0.0f;
        // A zero price on the day before skips that day's change rather than dividing by zero. A
        // skipped day still counts in the divisor n below.
        if (slot.first_day < f && x[f - 1] != 0.0f) sum = daily_change(x, f);
        for (int32_t d = f + 1; d <= f + n - 1; ++d)
            if (x[d - 1] != 0.0f) sum += daily_change(x, d);
        return sum;
    };
    const float sF = seed(trade.fund());
    const float sI = seed(trade.index());
    const float count = static_cast<float>(n);
    // The starting averages are the mean change over n days, with skipped days counting as zero.
    // Changes 0.01, 0.02 and 0.03 with n = 3 give 0.02.
    float aF = sF / count;
    float aI = sI / count;
    float line = aF - aI;

    // On f the sign of the starting line alone picks the side, and a line of exactly zero counts
    // as a buy.
    bool bought = line >= 0.0f;
    if (bought) trade.MarkBuy(f);
    else trade.MarkSell(f);

    // w2 smooths each series' daily change and w1 smooths the line. For example, c1 = 9 gives w1 =
    // 0.2 and c2 = 3 gives w2 = 0.5.
    const double w2 = smoothing(c2);
    const double w1 = smoothing(c1);
    float cF = sF;  // a change that cannot be formed keeps the day before's
    float cI = sI;
    for (int32_t d = f + 1; d <= stop_day; ++d) {
        if (F[d - 1] != 0.0f) cF = daily_change(F, d);
        if (I[d - 1] != 0.0f) cI = daily_change(I, d);
        aF = ema_step(aF, cF, w2);
        aI = ema_step(aI, cI, w2);
        line = static_cast<float>((static_cast<double>(aF) - static_cast<double>(aI)) * w1 +
                                  (1.0 - w1) * static_cast<double>(line));
        // Only a change of sign marks a day. The days between switches stay unmarked, and the
        // simulator holds its side through them.
        if (bought && line < 0.0f) {
            trade.MarkSell(d);
            bought = false;
        } else if (!bought && line >= 0.0f) {
            trade.MarkBuy(d);
            bought = true;
        }
        // back counts market days before the stop day. Only the loop's last COUNT days (back 0 to
        // 5) are stored, so days at or before f stay unknown.
        const int32_t back = stop_day - d;
        if (back < RecentCorvValues::COUNT) {
            recent.values[back] = static_cast<float>(static_cast<double>(line) * CORV_SCALE);
            recent.known[back] = true;
        }
    }
}

// Feeds each Fund price from f to the last working day into the window. The middle line is the
// window's exponential average and the spread is its deviation, so both bands move with the latest
// prices.
void mark_bband(PairTrade& trade, int32_t lookback_days, float filter_days, const float levels[2]) {
    const int32_t ndays = working_days();
    const int32_t f = trade.first_common_day();
    if (f < 0 || f >= ndays) return;
    const std::vector<float>& F = trade.fund().prices;
    // The window never holds more samples than there are days to add, so a
    // longer look-back is cut to that without changing a result.
    BandWindow window;
    window.Init(lookback_days < ndays - f ? lookback_days : ndays - f, filter_days);
    BandState state = BAND_UNKNOWN;
    Bands bands;
    for (int32_t i = f; i < ndays; ++i) {
        const float q = F[i];
        window.Add(q);
        bands_around(bands, window.average(), window.deviation(), levels);
        // The mark lands on day i itself, the day whose price moved the state.
        apply_mark(trade, band_step(state, q, bands, false), i);
    }
}

// Starts one day after f because each change needs the day before. The bands sit at 50 -/+ each
// level; for example, level 20 gives 30 and 70.
void mark_rsi(PairTrade& trade, int32_t lookback_days, const float levels[2]) {
    const int32_t ndays = working_days();
    const int32_t f = trade.first_common_day();
    if (f < 0) return;
    const std::vector<float>& F = trade.fund().prices;
    RsiState rsi;
    rsi.SetPeriod(lookback_days);
    BandState state = BAND_UNKNOWN;
    Bands bands;
    bands_around(bands, 50.0f, 1.0f, levels);
    for (int32_t i = f + 1; i < ndays; ++i) {
        // The input is the price difference, not the percent change.
        rsi.Update(F[i] - F[i - 1]);
        apply_mark(trade, band_step(state, rsi.rsi(), bands, true), i);
    }
}

// On each day i from f, fits the line through the last prices ending at i and sets percent bands
// around its value at i; the price itself is compared.
void mark_linear_reg(PairTrade& trade, int32_t lookback_days, const float levels[2]) {
    const int32_t ndays = working_days();
    const int32_t f = trade.first_common_day();
    if (f < 0) return;
    const std::vector<float>& F = trade.fund().prices;
    LinearReg reg;
    reg.SetPeriod(lookback_days);
    BandState state = BAND_UNKNOWN;
    Bands bands;
    for (int32_t i = f; i < ndays; ++i) {
        reg.Fit(i, F.data());
        // While fewer than two points fit, the bands are not numbers. band_step's comparisons then
        // all fail, so the state holds and no mark is set.
        percent_bands(bands, reg.At(i), levels);
        apply_mark(trade, band_step(state, F[i], bands, true), i);
    }
}

// Every cell is 11 characters wide, so the dates, the dashes and the values line up column by
// column.
void print_recent_corv_values(const RecentCorvValues& recent) {
    std::printf("\nRecent Corvanta Values\n\n");
    for (int32_t k = 0; k < RecentCorvValues::COUNT; ++k) {
        const int32_t day = recent.stop_day - k;
        std::printf("%11s", day >= 0 ? format_date_short(fund_db.dates[day]).c_str() : "");
    }
    std::printf("\n");
    for (int32_t k = 0; k < RecentCorvValues::COUNT; ++k) std::printf("   --------");
    std::printf("\n");
    for (int32_t k = 0; k < RecentCorvValues::COUNT; ++k) {
        if (recent.known[k]) std::printf("%11.1f", static_cast<double>(recent.values[k]));
        else std::printf("%11s", "");
    }
    std::printf("\n\n");
}

// recent lives on this frame and is captured by reference. run_pair_strategy calls mark before
// print_before_summary, so the table printed is this run's.
void run_corv_pair_trade(RunResult& result, cache::SweepCache* cache) {
    const BlockSettings& s = block_settings;
    RecentCorvValues recent;
    PairStrategy strategy;
    strategy.mark = [&](PairTrade& trade) {
        // StopDate becomes a day index here, and mark_corv_pair pulls it back to the last working
        // day.
        mark_corv_pair(trade, s.CorvFilter[0], s.CorvFilter[1], fund_db.DateToIndex(s.StopDate), recent);
        return true;
    };
    strategy.print_before_summary = [&] { print_recent_corv_values(recent); };
    strategy.equity_title = [&] {
        return format_text("%s/%s CV%.1f/%.1f trading history", s.Fund, s.Index, static_cast<double>(s.CorvFilter[0]),
                           static_cast<double>(s.CorvFilter[1]));
    };
    strategy.signal_title = [&] {
        return format_text("%s/%s CV%.1f/%.1f", s.Fund, s.Index, static_cast<double>(s.CorvFilter[0]),
                           static_cast<double>(s.CorvFilter[1]));
    };
    run_pair_strategy(strategy, result, cache);
}

namespace {

// The three band strategies share their files' titles: the equity title
// names the strategy, the signal title its look-back and band distance.
void run_band_strategy(RunResult& result, cache::SweepCache* cache, const char* equity_name, const char* signal_format,
                       void (*mark)(PairTrade&, const BlockSettings&)) {
    // The runners' captureless lambdas convert to the plain function pointer mark. The strategy's
    // lambdas capture s and the title arguments by reference, and all of these stay valid through
    // run_pair_strategy.
    const BlockSettings& s = block_settings;
    PairStrategy strategy;
    strategy.mark = [&](PairTrade& trade) {
        mark(trade, s);
        return true;
    };
    strategy.equity_title = [&] { return format_text("%s/%s %s trading history", s.Fund, s.Index, equity_name); };
    strategy.signal_title = [&] {
        std::string prefix = format_text("%s/%s ", s.Fund, s.Index);
        // The look-back goes through float to double for the format's first %.1f, so 20 prints as
        // 20.0. The band distance levels[0] fills the second %.1f.
        return prefix + format_text(signal_format, static_cast<double>(static_cast<float>(s.LookbackDays)),
                                    static_cast<double>(s.BuySellLevel[0]));
    };
    run_pair_strategy(strategy, result, cache);
}

}  // namespace

// Only the band rule passes FilterDays, which becomes the period of its middle average.
void run_bband_trade(RunResult& result, cache::SweepCache* cache) {
    run_band_strategy(result, cache, "BolBand", "BB lookback %.1f, BS thresh %.1f", [](PairTrade& t, const BlockSettings& s) {
        mark_bband(t, s.LookbackDays, s.FilterDays, s.BuySellLevel);
    });
}

void run_rsi_trade(RunResult& result, cache::SweepCache* cache) {
    run_band_strategy(result, cache, "Rsi", "Rsi(%.1f), BS thresh %.1f",
                      [](PairTrade& t, const BlockSettings& s) { mark_rsi(t, s.LookbackDays, s.BuySellLevel); });
}

void run_linear_reg_trade(RunResult& result, cache::SweepCache* cache) {
    run_band_strategy(result, cache, "LinearReg", "LinearReg(%.1f), BS thresh %.1f", [](PairTrade& t, const BlockSettings& s) {
        mark_linear_reg(t, s.LookbackDays, s.BuySellLevel);
    });
}
