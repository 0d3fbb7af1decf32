// Builds the loaded fund's raw and distribution-adjusted daily prices from its
// record, over the whole calendar.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "db/fund_database.h"
#include "db/price_math.h"
#include "db/price_steps.h"

namespace {

constexpr int32_t FIRST_DATE_FLOOR_LIMIT = 32423;  // 07 October 1988
constexpr int32_t FIRST_DATE_FLOOR = 32387;       // 01 September 1988
constexpr int32_t MONEY_MARKET_UNITS = 100;

}  // namespace

// The greatest market day below k whose date is the given date, or 0 when no
// day from 1 to k-1 has it.
int32_t FundDatabase::PreviousDayDated(int32_t date, int32_t k) const {
    if (dates_ascending_) {
        // Each market day is at least one calendar day after the one before, so
        // a day dated d lies no more than dates[k] - d days below k.
        if (date >= dates[k]) return 0;
        const int64_t span = static_cast<int64_t>(dates[k]) - date;
        const int32_t low = span < k ? k - static_cast<int32_t>(span) : 1;
        // A calendar of weekdays holds five market days in seven calendar
        // days: look there first, and a few days either side.
        int32_t guess = k - static_cast<int32_t>(span * 5 / 7);
        for (int step = 0; step < 4 && guess >= low && guess < k; ++step) {
            if (dates[guess] == date) return guess;
            guess += dates[guess] < date ? 1 : -1;
        }
        const int32_t* at = std::lower_bound(dates + low, dates + k, date);
        return at != dates + k && *at == date ? static_cast<int32_t>(at - dates) : 0;
    }
    int32_t j = k - 1;
    while (j >= 1 && dates[j] != date) --j;
    return j;
}

void FundDatabase::BuildPriceSeries() { BuildPrices(adjusted); }

void FundDatabase::BuildPrices(float* adjusted) {
    const int32_t n = header.days;
    if (n < 1) return;
    const FUND_RECORD& r = record;

    // Raw prices: a running unit count held in float, times the unit's scale.
    const float scale = static_cast<float>(std::pow(10.0, -static_cast<double>(r.exp)) / 100.0);
    raw[0] = static_cast<float>(r.first_price) * scale;
    // While every partial sum of the unit count stays within +-2^24, each float
    // addition of the running count is exact, so an integer count gives the
    // very same floats.
    if (!exact_unit_prices(r.delta, r.first_price, n, scale, raw)) {
        float units = static_cast<float>(r.first_price);
        for (int32_t i = 1; i < n; ++i) {
            units = units + static_cast<float>(r.delta[i]);
            raw[i] = units * scale;
        }
    }

    if (pell_compatibility == 0 && r.first_price == MONEY_MARKET_UNITS && r.last_price == MONEY_MARKET_UNITS) {
        // Money-market fund: every distribution accrues day by day over the
        // calendar days since the one before it.  Entries of one date that
        // follow each other count as one.
        float amounts[MAX_DISTRIBUTIONS];
        int32_t dist_dates[MAX_DISTRIBUTIONS];
        int32_t c = 0;
        for (int32_t e = 0; e < MAX_DISTRIBUTIONS; ++e) {
            if (r.dist_amount[e] == 0.0f) continue;
            amounts[c] = r.dist_amount[e];
            dist_dates[c] = r.dist_date[e];
            while (e + 1 < MAX_DISTRIBUTIONS && r.dist_date[e + 1] == dist_dates[c]) {
                ++e;
                amounts[c] = amounts[c] + r.dist_amount[e];
            }
            ++c;
        }
        auto rate_of = [&](int32_t j) {  // rate of compacted entry j-1, j >= 1
            if (j >= 2) {
                const int64_t span = static_cast<int64_t>(dist_dates[j - 1]) - dist_dates[j - 2];  // any two dates
                return amounts[j - 1] / static_cast<float>(span);
            }
            return amounts[0] / 30.0f;
        };
        float rate = c > 0 ? rate_of(c) : 0.0f;
        adjusted[n - 1] = raw[n - 1];
        int32_t j = c;
        for (int32_t k = n - 1; k >= 1; --k) {
            if (j == 0) {
                rate = 0.0f;
            } else if (dates[k] == dist_dates[j - 1]) {
                rate = rate_of(j);
                --j;
            }
            const float accrual = static_cast<float>(dates[k] - dates[k - 1]) * rate;
            adjusted[k - 1] = static_cast<float>(static_cast<double>(adjusted[k]) * (1.0 - static_cast<double>(accrual)));
        }
    } else {
        // Distributions reinvested: walk back from the last day, applying the
        // entries dated on each market day from the end of the list.
        int32_t m = 0;
        while (m < MAX_DISTRIBUTIONS && r.dist_amount[m] != 0.0f) ++m;
        float factor = 1.0f;
        int32_t k = n - 1;
        while (k >= 1) {
            float cash = 0.0f;
            while (m > 0 && r.dist_date[m - 1] == dates[k]) {
                --m;
                const float amount = r.dist_amount[m];
                if (r.dist_kind[m] == 'P') {
                    raw[k] = amount;
                    adjusted[k] = amount * factor;
                } else if (r.dist_kind[m] == 'Z') {
                    factor = factor * (1.0f / amount);
                    raw[k] = raw[k] * amount;
                } else {
                    cash = cash + amount;
                }
            }
            if (cash != 0.0f) factor = cash_factor(factor, raw[k], cash);
            // The factor holds down to the next day that carries the next
            // entry (day 0 when none does): adjust that stretch in one go.
            const int32_t next = m > 0 ? PreviousDayDated(r.dist_date[m - 1], k) : 0;
            scale_prices(adjusted + next, raw + next, k - next, factor);
            k = next;
        }
        adjusted[n - 1] = raw[n - 1];
    }

    // First date: the last day of the opening run of equal adjusted prices.
    if (const int32_t i = first_price_change(adjusted, n); i >= 0) record.first_date = dates[i];
    if (record.first_date < FIRST_DATE_FLOOR_LIMIT) record.first_date = FIRST_DATE_FLOOR;
}
