// T76 and T17: one generator driven by a parameter record.  Stochastic
// windows over the smoothed up/down ratio, the index, and the smoothed new
// lows and new highs decide when the signal sells and when it buys again.
#include <cstdio>
#include <string>
#include <vector>

#include "blocks/block_settings.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "family/breadth_series.h"
#include "family/breadth_signals.h"
#include "family/breadth_window.h"
#include "family/run_state.h"
#include "platform/console.h"

// The values follow the field order of BreadthParams. Buy needs V-DJ >= 5, NLstr <= -20 and NHstr
// >= -10. Sell needs V-DJ <= -35, NLstr >= 30 and NHstr <= 20. All windows hold 10 items except
// the two new-lows windows, which hold 40. The EMA lengths are 10, 3 and 3, and the table shows 15
// rows.
BreadthParams t76_params = {
    "$NYNH", "$NYNL", "$UVOL", "$DVOL", "$INDU", "T76",
    5.0f,  -20.0f, -10.0f, -35.0f, 30.0f, 20.0f,
    10,    10,     10,     10,     40,    40, 10, 10,
    10.0f, 3.0f,   3.0f,   15,
};

// Differs from T76 in its up and down symbols, in buy V-DJ >= 4 and NLstr <= -10, and in sell V-DJ
// <= -40 and NHstr <= 0.
BreadthParams t17_params = {
    "$NYNH", "$NYNL", "$NADV", "$DECL", "$INDU", "T17",
    4.0f,  -10.0f, -10.0f, -40.0f, 30.0f, 0.0f,
    10,    10,     10,     10,     40,    40, 10, 10,
    10.0f, 3.0f,   3.0f,   15,
};

namespace {

// The weight of the newest value in an exponential average of this length.
double ema_weight(float length) { return 2.0 / static_cast<double>(length + 1.0f); }

// Ranges from -1 to +1 for non-negative inputs; for example, up 300 and down 100 give 0.5. Zero
// for both gives not a number.
float up_down_ratio(float up, float down) { return (up - down) / (up + down); }

}  // namespace

void run_breadth_signal(const BreadthParams& p) {
    const int32_t n = fund_db.ndays;
    std::vector<float> nh = load_breadth_series(p.new_highs, n);
    std::vector<float> nl = load_breadth_series(p.new_lows, n);
    std::vector<float> up = load_breadth_series(p.up, n);
    std::vector<float> down = load_breadth_series(p.down, n);
    std::vector<float> dj = load_breadth_series(p.index, n);

    // Buy and sell keep separate windows so that each rule can have its own capacity; all eight
    // receive the same pushes.
    StochWindow buy_dj, sell_dj, buy_v, sell_v, buy_nl, sell_nl, buy_nh, sell_nh;
    buy_dj.Init(p.buy_dj_window);
    sell_dj.Init(p.sell_dj_window);
    buy_v.Init(p.buy_v_window);
    sell_v.Init(p.sell_v_window);
    buy_nl.Init(p.buy_nl_window);
    sell_nl.Init(p.sell_nl_window);
    buy_nh.Init(p.buy_nh_window);
    sell_nh.Init(p.sell_nh_window);

    const int32_t history = p.HistoryDays;
    if (history > 0) print_title(p.name);
    BreadthSignalFile file(p.name);
    if (history > 0) {
        print_repeated(" ", 48);
        // The thresholds are cast to int for this header, so a fractional threshold prints
        // truncated.
        std::printf("Buy:  >%3d   <%3d   >%3d\n", static_cast<int>(p.buy_vdj_min), static_cast<int>(p.buy_nl_max),
                    static_cast<int>(p.buy_nh_min));
        print_repeated(" ", 47);
        std::printf("Sell:  <%3d   >%3d   <%3d\n", static_cast<int>(p.sell_vdj_max), static_cast<int>(p.sell_nl_min),
                    static_cast<int>(p.sell_nh_max));
        std::printf("                    EMA    EMA    EMA\n"
                    "    Date   Vrat  Vratio     NL     NH   Vstr  DJstr   V-DJ  NLstr  NHstr  B/S\n"
                    "--------  -----  ------  -----  -----  -----  -----  -----  -----  -----  ---\n");
    }

    file.WriteDescription(n - 1);
    // The file always opens with a buy on day 0, which matches the starting value of buying.
    file.WriteChange('B', 0);
    bool buying = true;

    const double w_ratio = ema_weight(p.ratio_ema_length);
    const double w_nl = ema_weight(p.nl_ema_length);
    const double w_nh = ema_weight(p.nh_ema_length);
    // Seeding from day 0 makes the first pass at i=0 average each value with itself, so the
    // averages start at day 0's own values.
    float vratio = up_down_ratio(up[0], down[0]);
    float nl_ema = nl[0];
    float nh_ema = nh[0];
    // Held in 64 bits so that n - history cannot overflow. For example, with n 1000 and history
    // 15, rows start at day 985; a history longer than n makes the value negative, and every day
    // is printed.
    const int64_t first_row = static_cast<int64_t>(n) - history;

    for (int32_t i = 0; i < n; ++i) {
        const float vrat = up_down_ratio(up[i], down[i]);
        // With a length of 10 the weight is 2/11. A previous vratio of 0.2 and a vrat of 0.75 give
        // 9/11*0.2 + 2/11*0.75 ≈ 0.300.
        vratio = static_cast<float>((1.0 - w_ratio) * vratio + w_ratio * vrat);
        nl_ema = static_cast<float>(w_nl * nl[i] + (1.0 - w_nl) * nl_ema);
        nh_ema = static_cast<float>(w_nh * nh[i] + (1.0 - w_nh) * nh_ema);

        // After the first push each window holds one item with a range of 0, so its value is not a
        // number and every rule fails until the held items differ.
        buy_v.Push(vratio);
        sell_v.Push(vratio);
        buy_dj.Push(dj[i]);
        sell_dj.Push(dj[i]);
        buy_nl.Push(nl_ema);
        sell_nl.Push(nl_ema);
        buy_nh.Push(nh_ema);
        sell_nh.Push(nh_ema);

        // Inclusive tests; a window value that is not a number fails them.
        if (buying) {
            // Only the rule for leaving the current state is tested, so at most one change is
            // written per day.
            if (sell_v.value - sell_dj.value <= p.sell_vdj_max && sell_nl.value >= p.sell_nl_min &&
                sell_nh.value <= p.sell_nh_max) {
                file.WriteChange('S', i);
                buying = false;
            }
        } else if (buy_v.value - buy_dj.value >= p.buy_vdj_min && buy_nl.value <= p.buy_nl_max &&
                   buy_nh.value >= p.buy_nh_min) {
            file.WriteChange('B', i);
            buying = true;
        }

        // The row shows the windows and the state after this day's decision.
        if (history > 0 && i >= first_row)
            std::printf("%s%7.2f%8.2f%7.1f%7.1f%7.1f%7.1f%7.1f%7.1f%7.1f%5s\n",
                        format_date_short(fund_db.dates[i]).c_str(), vrat, vratio, nl_ema, nh_ema, buy_v.value,
                        sell_dj.value, buy_v.value - buy_dj.value, sell_nl.value, sell_nh.value, buying ? "B" : "S");
    }

    // The index series is not checked for an unchanged last day.
    finish_breadth_signal(file, {&nh, &nl, &up, &down}, n, history);
}

namespace {

void run_with_history(BreadthParams& params, const BlockSettings& settings) {
    // This writes into the global record, so a HistoryDays given once stays in effect for later
    // runs that leave it unset.
    if (settings.HistoryDays != SETTING_NOT_SET) params.HistoryDays = settings.HistoryDays;
    run_breadth_signal(params);
}

}  // namespace

void run_t76(BlockSettings& settings) { run_with_history(t76_params, settings); }
void run_t17(BlockSettings& settings) { run_with_history(t17_params, settings); }
