// T87: advance/decline and up/down volume ratios, smoothed new-lows and
// new-highs strengths, and how far SP-CP has moved from its extreme since the
// last change decide when the signal sells and when it buys again.
#include <cstdio>
#include <string>
#include <vector>

#include "blocks/block_settings.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "family/breadth_series.h"
#include "family/breadth_signals.h"
#include "family/breadth_window.h"
#include "platform/console.h"

namespace {

// The enumerators index series[] and t87_symbols[] in the same order, and T87_SERIES_COUNT sizes
// both.
enum T87Series { NEW_HIGHS, NEW_LOWS, UP_VOLUME, DOWN_VOLUME, ADVANCES, DECLINES, SP_CP, T87_SERIES_COUNT };

// The series in loading order; the lookup upper-cases a copy of each symbol.
const char* const t87_symbols[T87_SERIES_COUNT] = {"$nynh", "$nynl", "$uvol", "$dvol", "$nadv", "$decl", "sp-cp"};

// In the score columns, '1' marks a rule that holds and '-' one that does not.
char mark(bool holds) { return holds ? '1' : '-'; }

}  // namespace

void run_t87(BlockSettings& settings) {
    const int32_t n = fund_db.ndays;
    std::vector<float> series[T87_SERIES_COUNT];
    for (int k = 0; k < T87_SERIES_COUNT; ++k) series[k] = load_breadth_series(t87_symbols[k], n);
    const std::vector<float>& new_highs = series[NEW_HIGHS];
    const std::vector<float>& new_lows = series[NEW_LOWS];
    const std::vector<float>& up_volume = series[UP_VOLUME];
    const std::vector<float>& down_volume = series[DOWN_VOLUME];
    const std::vector<float>& advances = series[ADVANCES];
    const std::vector<float>& declines = series[DECLINES];
    const std::vector<float>& sp_cp = series[SP_CP];

    // The default of 15 is written back into the caller's settings.
    if (settings.HistoryDays == SETTING_NOT_SET) settings.HistoryDays = 15;
    const int32_t history = settings.HistoryDays;
    StochWindow nl_window, nh_window;
    Window adr_window, dar_window;
    // NLstr is the stochastic over 50 days and NHstr over 10; the two ratio windows count hits
    // over the last 4 days.
    nl_window.Init(50);
    nh_window.Init(10);
    adr_window.Init(4);
    dar_window.Init(4);

    if (history > 0) print_title("T87");
    BreadthSignalFile file("T87");
    if (history > 0)
        std::printf("\n    Date   ADr    ADVr   DAr    DAVr  NLstr  NHstr  SP-CP  Bscor  Sscor  B/S\n"
                    "--------  -----  -----  -----  -----  -----  -----  -----  -----  -----  ---\n");

    file.WriteDescription(n - 1);
    // The file opens with a sell on day 0 and, when there is a second day, a buy on day 1.
    file.WriteChange('S', 0);
    // A working history of one day has no second day to buy on or to seed from.
    if (n >= 2) {
        file.WriteChange('B', 1);
        bool buying = true;
        // Seeded with day 1's own DAVr, so the two-day test at i=1 compares day 1 with itself.
        float previous_davr = down_volume[1] / up_volume[1];
        // low and high track the extremes of SP-CP since the last change, starting from day 1.
        float low = sp_cp[1], high = sp_cp[1];
        // Starting at 0 makes the first smoothed value half of day 1's value; for example, 40 new
        // lows give nl 20.
        float nl = 0.0f, nh = 0.0f;
        const int64_t first_row = static_cast<int64_t>(n) - history;

        for (int32_t i = 1; i < n; ++i) {
            // A zero in declines gives an infinite ratio, and then DAr is 0.
            const float adr = advances[i] / declines[i];
            const float dar = static_cast<float>(1.0 / adr);
            const float advr = up_volume[i] / down_volume[i];
            const float davr = static_cast<float>(1.0 / advr);
            nl = static_cast<float>(0.5 * new_lows[i] + 0.5 * nl);
            nh = static_cast<float>(0.5 * new_highs[i] + 0.5 * nh);
            nl_window.Push(nl);
            nh_window.Push(nh);
            adr_window.Push(adr);
            dar_window.Push(dar);
            const float spcp = sp_cp[i];
            if (spcp < low) low = spcp;
            if (spcp > high) high = spcp;
            const float nlstr = nl_window.value;
            const float nhstr = nh_window.value;

            // Rules that meet a value that is not a number fail.
            const bool s1 = nlstr >= 30.0f;
            const bool s2 = nhstr <= 0.0f;
            // Holds when NLstr rose by less than 30 since the previous push to its window.
            const bool s3 = nlstr - nl_window.previous < 30.0f;
            // Measures the drop from the high as a percentage; for example, a high of 10 and SP-CP
            // of 9.8 give 2%, which passes.
            const bool s4 = static_cast<double>((high - spcp) * 100.0f / high) >= 1.25;
            // Holds when DAr was at least 1.9 on 3 of the last 4 days, as in 2.0, 1.5, 2.1 and
            // 1.95. It also holds when the last two DAVr values reach 10 and 2.2, in either order.
            const bool s5 = dar_window.CountAtLeast(1.9f) >= 3 || (davr >= 10.0f && previous_davr >= 2.2) ||
                            (davr >= 2.2 && previous_davr >= 10.0f);
            const bool b1 = nlstr <= 0.0f;
            const bool b2 = nhstr >= -10.0f;
            // Measures the rise above the low as a percentage; for example, a low of 8 and SP-CP
            // of 8.2 give 2.5%, which passes.
            const bool b3 = static_cast<double>((spcp - low) * 100.0f / low) >= 1.25;
            // For example, ADr values of 1.3, 1.25, 1.05 and 1.1 count 2 at 1.2 and 4 at 1.0, so
            // b4 holds. Before the window is full, the first branch cannot reach 4, so only ADVr
            // >= 7.5 can satisfy b4.
            const bool b4 = (adr_window.CountAtLeast(1.2f) >= 2 && adr_window.CountAtLeast(1.0f) >= 4) || advr >= 7.5;

            if (buying) {
                if (s1 && s2 && s3 && s4 && s5) {
                    file.WriteChange('S', i);
                    buying = false;
                    // Resetting both extremes makes the next rule measure its move from the day of
                    // this change.
                    low = high = spcp;
                }
            } else if (b1 && b2 && b3 && b4) {
                file.WriteChange('B', i);
                buying = true;
                low = high = spcp;
            }

            if (history > 0 && i >= first_row) {
                // The arrays hold four and five marks plus a terminator, as %s needs.
                char buy_score[5] = {mark(b1), mark(b2), mark(b3), mark(b4), '\0'};
                char sell_score[6] = {mark(s1), mark(s2), mark(s3), mark(s4), mark(s5), '\0'};
                std::printf("%s%7.2f%7.2f%7.2f%7.2f%7.1f%7.1f%7.1f%7s%7s%4s\n",
                            format_date_short(fund_db.dates[i]).c_str(), adr, advr, dar, davr, nlstr, nhstr, spcp,
                            buy_score, sell_score, buying ? "B" : "S");
            }
            // Updated after the row is printed, so the next day's rules see this day's DAVr as the
            // previous one.
            previous_davr = davr;
        }
    }

    if (history > 0)
        std::printf("\nSell: NLstr >= 30 And NHstr <= 0 And Roc(NLstr) < 30 And SP-CP off 1.25%% of max\n"
                    "      And (DAr >= 1.9 for 3 out of 4 days Or last2 DAVr >= 2.2, 10)\n"
                    "Buy: NLstr <= 0 And NHstr >= -10 And SP-CP over 1.25%% of min And\n"
                    "      ((ADr > 1 last 4 days And ADr > 1.2 for 2 of 4 days) Or ADVr >= 7.5)\n");

    // SP-CP is not checked for an unchanged last day.
    finish_breadth_signal(file, {&new_highs, &new_lows, &up_volume, &down_volume, &advances, &declines}, n, history);
}
