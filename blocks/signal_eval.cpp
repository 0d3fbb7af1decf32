/*
 * Prints how a signal file would have traded one fund against simply holding it. It first lists
 * the fund's gain over each sell period. It then grows two Curve values from daily returns of
 * adjusted prices in the fund database: one holds the fund on buy days and a fixed money-market
 * fund on sell days, the other always holds the fund. Both start on the later of the first
 * change's day and the fund's first day with data. The report gives annual gain, total return,
 * maximum drawdown and its date, switch counts and sell-period statistics.
 */
#include "blocks/signal_eval.h"

#include <cstdio>
#include <vector>

#include "blocks/drawdown.h"
#include "blocks/pair_trade.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "db/signal_file.h"
#include "platform/console.h"
#include "platform/text_format.h"

namespace {

// On sell days the signal curve earns this fund's daily return instead of the fund's.
const char* const MONEY_MARKET_FUND = "VMFXX";

// A value that starts at 1 on the start day, with its peak and its deepest
// fall from a peak.
struct Curve {
    float value = 1.0f;
    Drawdown drawdown{1.0f, 0};

    void grow(float r, int32_t day) {
        // Compounds in double precision: a value of 1.0 with r = 0.02 becomes 1.02, and the
        // drawdown tracker then sees that value on that day.
        value = static_cast<float>(static_cast<double>(value) * (1.0 + static_cast<double>(r)));
        drawdown.Track(value, day);
    }
};

std::string short_date(int32_t day) { return format_date_short(fund_db.dates[day]); }

// The fractional change from the previous market day, so a price going from 50 to 51 gives 0.02.
// The day must be at least 1.
float day_return(const float* prices, int32_t day) { return (prices[day] - prices[day - 1]) / prices[day - 1]; }

}  // namespace

void evaluate_signal(const char* signal_name, std::string& fund_name) {
    SignalList changes;
    // A failed read ends the evaluation before anything is printed here.
    if (changes.Read(signal_name, SIG_REPORT_MISSING | SIG_FROM_DAY_0) != 0) return;

    if (fund_db.FindSymbol(fund_name) == FUND_NOT_FOUND) {
        print_error_banner();
        std::printf("Fund %s not found\n", fund_name.c_str());
        return;
    }
    const int32_t ndays = fund_db.ndays;
    // The prices are copied because the money-market lookup below reads from the same
    // fund_db.adjusted that mmarket then points at.
    const std::vector<float> fund(fund_db.adjusted, fund_db.adjusted + ndays);
    const int32_t fund_first_day = fund_db.DateToIndex(fund_db.record.first_date);

    std::string money_market = MONEY_MARKET_FUND;
    if (fund_db.FindSymbol(money_market) == FUND_NOT_FOUND) {
        print_error_banner();
        std::printf("Moneymarket fund %s not found\n", MONEY_MARKET_FUND);
        return;
    }
    const float* mmarket = fund_db.adjusted;  // nothing else is loaded from here on

    const int32_t count = changes.Count();
    const int32_t last = ndays - 1;
    // The evaluation starts on the later of the first change's day and the fund's first day with
    // data.
    const int32_t start = changes.DayAt(0) > fund_first_day ? changes.DayAt(0) : fund_first_day;
    print_title(format_text("%s Traded with signal %s, %s to %s", fund_name.c_str(), signal_name,
                            short_date(start).c_str(), short_date(last).c_str()));

    // The fund's gain over every sell period.
    std::printf("\nSell periods            Fund Percent Gain\n------------            -----------------\n");
    int32_t sell_periods = 0, good_sell_periods = 0;
    float gain_sum = 0.0f;
    // Changes are taken to alternate, so sells sit at even indices when the first change is a sell
    // and at odd ones otherwise. Each period runs from the day after the sell to the day after the
    // next change, capped at the last day.
    for (int32_t i = changes.KindAt(0) == SIG_SELL ? 0 : 1; i < count; i += 2) {
        const int32_t s = changes.DayAt(i) + 1;
        if (s >= last) break;
        int32_t e = last;
        if (i + 1 < count && changes.DayAt(i + 1) + 1 < last) e = changes.DayAt(i + 1) + 1;
        const float difference = fund[e] - fund[s];
        const float gain = static_cast<float>(static_cast<double>(difference) * 100.0 / static_cast<double>(fund[s]));
        ++sell_periods;
        gain_sum += gain;
        // A sell period is good when the fund lost over it: 50 falling to 45 is -10 percent and
        // counts as good.
        if (gain < 0.0f) ++good_sell_periods;
        std::printf("%s - %s               %7.2f\n", short_date(s).c_str(), short_date(e).c_str(),
                    static_cast<double>(gain));
    }

    // The signal's value against buying and holding; a change takes effect
    // after the day that follows it is booked, at most one a day.
    Curve traded, held;
    traded.drawdown.day = held.drawdown.day = start;
    int32_t state = changes.KindAt(0);
    int32_t next_change = 1;
    // The initial position counts as the first switch.
    int32_t switches = 1;
    for (int32_t d = start + 1; d <= last; ++d) {
        const float r_fund = day_return(fund.data(), d);
        held.grow(r_fund, d);
        traded.grow(state == SIG_BUY ? r_fund : day_return(mmarket, d), d);
        // A change on day c is booked under the old state through day c + 1, so day c + 2 is the
        // first day under the new state. Only one change advances per day, even when several are
        // due.
        if (next_change < count && changes.DayAt(next_change) < d) {
            state = changes.KindAt(next_change);
            ++next_change;
            ++switches;
        }
    }
    // When start is not before last, no day was booked and the span below is 0.
    const int32_t last_booked = start < last ? last : start;

    std::printf("\n                         Signal        Buy-Hold\n                         ------        --------\n");
    const int32_t first_date = fund_db.dates[start], last_date = fund_db.dates[last];
    std::printf("Annual gain           %9.1f%16.1f\n",
                static_cast<double>(annual_return(1.0f, traded.value, first_date, last_date)),
                static_cast<double>(annual_return(1.0f, held.value, first_date, last_date)));
    std::printf("Total return          %9.1f%16.1f\n", static_cast<double>((traded.value - 1.0f) * 100.0f),
                static_cast<double>((held.value - 1.0f) * 100.0f));
    std::printf("Max drawdown          %9.1f%16.1f\n", static_cast<double>(traded.drawdown.max_drawdown * 100.0f),
                static_cast<double>(held.drawdown.max_drawdown * 100.0f));
    std::printf("Mdd date              %9s%16s\n", short_date(traded.drawdown.day).c_str(),
                short_date(held.drawdown.day).c_str());
    std::printf("Switches              %9d\n", switches);
    // Without a booked day, or without a sell period, the rates show 0.0.
    const int32_t span = fund_db.dates[last_booked] - first_date;
    // Halved so that a sell and its buy count once: 9 switches over 730 days give 9 x 365.25 /
    // 1460 = 2.25.
    std::printf("Switches per year     %9.1f\n", span > 0 ? switches * 365.25 / (2.0 * span) : 0.0);
    std::printf("%% good sell periods   %9.1f\n", sell_periods > 0 ? good_sell_periods * 100.0 / sell_periods : 0.0);
    std::printf("Avg sell period %%gain %9.1f\n",
                sell_periods > 0 ? static_cast<double>(gain_sum / static_cast<float>(sell_periods)) : 0.0);
}
