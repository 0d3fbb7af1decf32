// The SignalPairTrade built-in: its argument checks, run through the script
// reader, and the shape of its results.  Names resolve under the argument's
// types (a name of another type ends in the resolution's own message), so the
// wrong types here are values of expressions.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "blocks/signal_pair_trade.h"
#include "db/fund_database.h"
#include "platform/fatal.h"
#include "script/script_runner.h"
#include "tests/support/capture.h"
#include "tests/support/test_drive.h"
#include "values/expr.h"

namespace {

const char* const kDatabase =
    "calendar 01/06/2020 6\n"
    "table qmf61.dat\n"
    "fund FUNDA\n"
    "prices 10 11 12 13 14 15\n"
    "fund INDXB\n"
    "prices 20 19 18 17 16 15\n"
    "sig SW \"sell on day 2\" S @2\n";

struct ArgumentCase {
    const char* call;
    const char* message;
};

class SignalPairTradeArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(SignalPairTradeArguments, EndTheProgramWithTheirMessage) {
    const ArgumentCase& c = GetParam();
    testdb::TestDrive drive;
    drive.Build(kDatabase);
    std::string path = drive.path("script.ost");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::string text = std::string("[Expression]\n\n") + c.call + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    EXPECT_EXIT(
        {
            dup2(fileno(stderr), fileno(stdout));  // messages on standard output, matched with stderr
            int code = 0;
            try {
                if (fund_db.Open() != 0) std::exit(9);
                run_script_file(path.c_str());
            } catch (const ProgramExit& e) {
                code = e.code;
            }
            std::fflush(stdout);
            std::exit(code);
        },
        testing::ExitedWithCode(1), testing::HasSubstr(std::string("\n***********************\n") + c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SignalPairTradeArguments,
    testing::Values(
        ArgumentCase{"x = SignalPairTrade(Not SW, INDXB, SW)",
                     "First argument to SignalPairTrade not a vector or vector family, line 3\nArg1 is type Signal\n"},
        ArgumentCase{"x = SignalPairTrade(FUNDA, 2, SW)",
                     "Second argument to SignalPairTrade not a vector or vector family, line 3\nArg2 is type Scalar\n"},
        ArgumentCase{"x = SignalPairTrade(FUNDA, INDXB, FUNDA + 1)",
                     "Third argument to SignalPairTrade not a signal or signal family, line 3\nArg3 is type Vector\n"},
        ArgumentCase{"x = SignalPairTrade(FUNDA, INDXB, SW, FUNDA * 2)",
                     "Fourth argument to SignalPairTrade not a scalar, line 3\nArg4 is type Vector\n"},
        // The first argument that fails is reported.
        ArgumentCase{"x = SignalPairTrade(FUNDA, Family(FUNDA, INDXB), 1, 2)",
                     "Third argument to SignalPairTrade not a signal or signal family, line 3\nArg3 is type Scalar\n"},
        ArgumentCase{"x = SignalPairTrade(Family(FUNDA, INDXB), Family(INDXB, FUNDA), SW)",
                     "Arguments to SignalPairTrade not similar families, line 3\n"}));

class SignalPairTradeShapes : public ::testing::Test {
protected:
    void SetUp() override {
        drive.Build(kDatabase);
        testdb::StdoutCapture out;
        ASSERT_EQ(fund_db.Open(), 0);
    }

    static ExprPtr Vector(const char* name, float first, float step) {
        ExprPtr v = new_expr(VECTOR);
        v->set_name(name);
        v->first_day = 0;
        for (size_t d = 0; d < v->values.size(); ++d) v->values[d] = first + step * static_cast<float>(d);
        return v;
    }

    testdb::TestDrive drive;
};

TEST_F(SignalPairTradeShapes, AVectorWithoutDataGivesAVectorWithoutData) {
    ExprPtr x = Vector("x", 10.0f, 1.0f), y = new_expr(VECTOR);
    ExprPtr sig = new_expr(SIGNAL), delay = new_scalar_expr(0.0f);
    ExprPtr r = signal_pair_trade(*x, *y, *sig, *delay);
    EXPECT_EQ(r->type, VECTOR);
    EXPECT_EQ(r->first_day, fund_db.ndays);
    EXPECT_STREQ(r->name, "");
}

// A signal that is not marked normalised is read through a normalised copy;
// the argument itself is left as it was.
TEST_F(SignalPairTradeShapes, ASignalIsNormalisedInACopy) {
    ExprPtr x = Vector("x", 10.0f, 1.0f), y = Vector("y", 20.0f, -1.0f);
    ExprPtr sig = new_expr(SIGNAL), delay = new_scalar_expr(0.0f);
    sig->buy[1] = sig->sell[1] = 1;  // both flags: no change
    sig->sell[2] = 1;
    sig->sell[3] = 1;  // a repeat
    sig->buy[4] = 1;
    ExprPtr r = signal_pair_trade(*x, *y, *sig, *delay);
    // x to the end of day 2 (1200), y from 18 to 16 (1066.7), x from 14 to 15.
    EXPECT_EQ(r->first_day, 0);
    EXPECT_FLOAT_EQ(r->values[2], 1200.0f);
    EXPECT_FLOAT_EQ(r->values[4], 1200.0f * 16.0f / 18.0f);
    EXPECT_FLOAT_EQ(r->values[5], 1200.0f * 16.0f / 18.0f * 15.0f / 14.0f);
    EXPECT_EQ(sig->buy[1], 1);
    EXPECT_EQ(sig->sell[3], 1);
    EXPECT_EQ(sig->normalized, 0);
}

// Families as the second and third arguments set the shape together when their
// ids agree; members are paired by position and named after the shape's.
TEST_F(SignalPairTradeShapes, FamiliesOfTheSameIdPairTheirMembers) {
    ExprPtr ys = new_expr(VECTOR_FAMILY), sigs = new_expr(SIGNAL_FAMILY);
    ys->set_name("YS");  // named: left to their owner
    sigs->set_name("SIGS");
    ys->family_id = sigs->family_id = 77;
    ys->members.push_back(Vector("ONE", 20.0f, -1.0f));
    ys->members.push_back(Vector("TWO", 20.0f, 1.0f));
    ys->members[0]->set_description("first member");
    for (int i = 0; i < 2; ++i) {
        ExprPtr s = new_expr(SIGNAL);
        s->set_name(i == 0 ? "S1" : "S2");
        s->sell[i == 0 ? 0 : 5] = 1;  // the first holds y from day 0, the second holds x until day 5
        sigs->members.push_back(std::move(s));
    }
    EXPR* x = Vector("", 10.0f, 1.0f).release();  // a temporary: freed by the call
    EXPR* delay = new_scalar_expr(0.0f).release();
    std::unique_ptr<EXPR> r(builtin_signal_pair_trade(x, ys.get(), sigs.get(), delay));
    ASSERT_EQ(r->type, VECTOR_FAMILY);
    EXPECT_EQ(r->family_id, 77);
    ASSERT_EQ(r->count(), 2);
    EXPECT_STREQ(r->members[0]->name, "ONE");
    EXPECT_STREQ(r->members[0]->description, "first member");
    EXPECT_STREQ(r->members[1]->name, "TWO");
    EXPECT_FLOAT_EQ(r->members[0]->values[5], 1000.0f * 15.0f / 20.0f);
    EXPECT_FLOAT_EQ(r->members[1]->values[5], 1000.0f * 15.0f / 10.0f);
}

}  // namespace
