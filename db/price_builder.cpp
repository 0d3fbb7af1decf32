// Builds the loaded fund's raw and distribution-adjusted daily prices from its
// record, over the whole calendar.
#include <cmath>

#include "db/fund_database.h"
#include "db/price_math.h"

namespace {

constexpr int32_t kFirstDateFloorLimit = 32423;  // 07 October 1988
constexpr int32_t kFirstDateFloor = 32387;       // 01 September 1988
constexpr int32_t kMoneyMarketUnits = 100;

}  // namespace

void FundDatabase::BuildPriceSeries() {
    const int32_t n = header.days;
    if (n < 1) return;
    const FUND_RECORD& r = record;

    // Raw prices: a running unit count held in float, times the unit's scale.
    const float scale = static_cast<float>(std::pow(10.0, -static_cast<double>(r.exp)) / 100.0);
    float units = static_cast<float>(r.first_price);
    raw[0] = static_cast<float>(r.first_price) * scale;
    for (int32_t i = 1; i < n; ++i) {
        units = units + static_cast<float>(r.delta[i]);
        raw[i] = units * scale;
    }

    if (pell_compatibility == 0 && r.first_price == kMoneyMarketUnits && r.last_price == kMoneyMarketUnits) {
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
            if (j >= 2) return amounts[j - 1] / static_cast<float>(dist_dates[j - 1] - dist_dates[j - 2]);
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
        for (int32_t k = n - 1; k >= 1; --k) {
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
            adjusted[k - 1] = raw[k - 1] * factor;
        }
        adjusted[n - 1] = raw[n - 1];
    }

    // First date: the last day of the opening run of equal adjusted prices.
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (adjusted[i] != adjusted[i + 1]) {
            record.first_date = dates[i];
            break;
        }
    }
    if (record.first_date < kFirstDateFloorLimit) record.first_date = kFirstDateFloor;
}
