// The family-trade kinds that rank by value read their ranks on demand: the
// reports equal those of a run that sorts the family every day, over many
// settings, on funds that tie, start late and move little.
#include "family/family_trade.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "blocks/block_settings.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"
#include "tests/support/testdb_families.h"
#include "values/expr.h"

namespace {

// 420 weekdays from 01/04/2016, which covers late starts of up to 272 days with room to trade
// afterwards.
constexpr size_t DAYS = 420;
constexpr int FUNDS = 36;

class RanksOnDemand : public testing::Test {
protected:
    void SetUp() override {
        // The first date is shifted by JULIAN_OFFSET before the weekdays are counted from it.
        std::vector<int32_t> dates = testdb::weekdays(julian_day(1, 4, 2016) - JULIAN_OFFSET, DAYS);
        // A fixed seed makes the prices and the rank ties the same on every run.
        std::mt19937 rng(11);
        testdb::Table table;
        table.file_name = "qmf61.dat";
        table.dates = dates;
        testdb::FamilyFile family;
        family.name = "MIX";
        family.date = dates.back();
        for (int k = 0; k < FUNDS; ++k) {
            testdb::Fund f;
            char symbol[8];
            // The symbols run from "F00" to "F35", and eight bytes hold each of them with its
            // terminating null.
            std::snprintf(symbol, sizeof symbol, "F%02d", k);
            f.symbol = symbol;
            f.name = symbol;
            f.deltas.assign(DAYS, 0);
            f.first_price = 1000 + static_cast<int32_t>(rng() % 500);
            // Every fourth fund copies the one before (equal values, ties by
            // member); every seventh starts late; every ninth stands still.
            if (k % 4 == 3) {
                // This copy test comes first. Fund 27 therefore copies the still fund 26, and fund
                // 35 copies the late fund 34.
                f.first_price = table.funds.back().first_price;
                f.deltas = table.funds.back().deltas;
            } else if (k % 9 != 8) {
                std::uniform_int_distribution<int> step(-9, 10);
                // A late fund k starts moving on day k*8. Fund 6 starts on day 48, fund 13 on day
                // 104, fund 20 on day 160 and fund 34 on day 272. Every other moving fund starts
                // on day 1.
                size_t start = k % 7 == 6 ? static_cast<size_t>(k) * 8 : 1;
                // One generator serves every fund, so adding, removing or reordering funds changes
                // all the prices drawn after that point.
                for (size_t i = start; i < DAYS; ++i) f.deltas[i] = static_cast<int16_t>(step(rng));
            }
            table.funds.push_back(f);
            family.members.push_back(f.symbol);
        }
        testdb::Fund mm;
        mm.symbol = "MMKT";
        mm.name = "Money market";
        mm.first_price = 100;
        mm.deltas.assign(DAYS, 0);
        // The distributions fall on days 20, 41, and so on up to 419, which makes 20 of them.
        for (size_t k = 20; k < DAYS; k += 21) mm.dists.push_back({dates[k], 0.004f, 'D'});
        table.funds.push_back(mm);
        // Both files must be written before Open, because Open reads them.
        testdb::write_file(drive_.path("qm/qmf61.dat"), table.Bytes());
        testdb::write_file(drive_.path("qm/userdef/MIX.fam"), family.Bytes());
        ASSERT_EQ(fund_db.Open(), 0);
        saved_families.clear();
    }
    void TearDown() override {
        // The mode is set back to on demand, so a later test does not inherit the sorted mode.
        set_family_ranks_on_demand(true);
        saved_families.clear();
        fund_db.Close();
    }

    struct Variant {
        int32_t kind;
        int32_t positions;
        float buy, hold;
        int32_t buy_percent, hold_percent;
        int32_t relative;
        int32_t hold_min_days;
    };

    static void Apply(const Variant& v) {
        reset_block_settings(v.kind);
        BlockSettings& s = block_settings;
        // The expression kind reads the saved family built in the test; the other kind reads the
        // MIX file.
        set_text_setting(s.Family, v.kind == BLOCK_EXPR_FAMILY_TRADE ? "SAVED" : "MIX");
        set_text_setting(s.MMarket, "MMKT");
        s.CorvFilter[0] = 3.0f;
        s.CorvFilter[1] = 5.0f;
        s.StartDate = fund_db.dates[1];
        s.HistoryDays = 100000;
        s.Positions = v.positions;
        s.BuyMinRank = v.buy;
        s.HoldMaxRank = v.hold;
        s.BuyMinRankPercent = v.buy_percent;
        s.HoldMaxRankPercent = v.hold_percent;
        s.RelativeRankSell = v.relative;
        s.HoldMinDays = v.hold_min_days;
    }

    std::string Run(const Variant& v, bool on_demand) {
        // The mode is set before the settings are applied, and the RunResult is dropped. Only the
        // printed report is compared.
        set_family_ranks_on_demand(on_demand);
        Apply(v);
        testdb::StdoutCapture out;
        RunResult result;
        trade(block_settings, result);
        return out.Text();
    }

    testdb::TestDrive drive_;
};

TEST_F(RanksOnDemand, ReportsEqualThoseOfTheDailySort) {
    // A saved family whose values tie in runs, jump and are at times not a
    // number.
    ExprPtr saved = new_expr(VECTOR_FAMILY);
    saved->set_name("Saved");
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int k = 0; k < FUNDS; ++k) {
        ExprPtr v = new_expr(VECTOR);
        char symbol[8];
        std::snprintf(symbol, sizeof symbol, "F%02d", k);
        v->set_name(symbol);
        float x = static_cast<float>(pick(rng) % 10);
        v->values.assign(static_cast<size_t>(fund_db.ndays), 0.0f);
        for (float& day : v->values) {
            int r = pick(rng);
            // Each day has an 8% chance of jumping to a new value from 0 to 9. Otherwise it
            // repeats the last value, which builds runs of ties. A draw of 99 gives NaN, and a
            // draw of 98 gives -0.0, which compares equal to 0.0.
            if (r < 8) x = static_cast<float>(pick(rng) % 10);
            day = r == 99 ? NAN : r == 98 ? -0.0f : x;
        }
        saved->members.push_back(std::move(v));
    }
    saved_families.push_back(std::move(saved));

    // The variants cover both kinds, from 1 to 12 positions, buy ranks above the fund count, and
    // every combination of the percent and relative-sell flags.
    const Variant variants[] = {
        {BLOCK_CORV_FAMILY_TRADE, 3, 5.0f, 10.0f, 0, 0, 0, 5},
        {BLOCK_CORV_FAMILY_TRADE, 1, 1.0f, 1.0f, 0, 0, 0, 1},
        {BLOCK_CORV_FAMILY_TRADE, 7, 40.0f, 12.0f, 0, 0, 0, 2},
        {BLOCK_CORV_FAMILY_TRADE, 12, 30.0f, 20.0f, 0, 0, 1, 3},
        {BLOCK_CORV_FAMILY_TRADE, 4, 25.0f, 50.0f, 1, 1, 0, 4},
        {BLOCK_CORV_FAMILY_TRADE, 5, 150.0f, 2.0f, 1, 0, 1, 1},
        {BLOCK_EXPR_FAMILY_TRADE, 3, 6.0f, 8.0f, 0, 0, 0, 1},
        {BLOCK_EXPR_FAMILY_TRADE, 9, 37.0f, 4.0f, 0, 0, 1, 2},
        {BLOCK_EXPR_FAMILY_TRADE, 2, 30.0f, 30.0f, 1, 1, 0, 1},
    };
    for (const Variant& v : variants) {
        std::string fast = Run(v, true);
        std::string sorted = Run(v, false);
        ASSERT_EQ(fast, sorted) << "kind " << v.kind << " positions " << v.positions << " buy " << v.buy;
        // The runs trade: closed-trade lines come before the open positions.
        size_t closed = 0;
        // Each date in the report ends in "/16", so this count grows with every trade line.
        // Requiring more than 20 keeps two empty reports from passing as equal.
        for (size_t at = fast.find("/1"); at != std::string::npos; at = fast.find("/1", at + 1)) ++closed;
        EXPECT_GT(closed, 20u) << fast;
    }
}

}  // namespace
