/*
 * Tests script statements against the global symbol table, the argument list and the if-stack,
 * over a database of six days and one fund. Every test begins and ends with
 * reset_expression_state, so symbols left by one test never reach the next. Helpers put values
 * straight into the table, build normalized signals from lists of days and look names up across
 * all types; the statement functions under test are then called directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/fund_database.h"
#include "script/parser_actions.h"
#include "script/statements.h"
#include "script_core/if_stack.h"
#include "script_core/symbol_table.h"
#include "tests/support/test_drive.h"

namespace {

// A database of six market days, so that vectors and signals have days.
class Statements : public testing::Test {
protected:
    void SetUp() override {
        // With six days, the flag arrays checked below hold six entries, so helper signal days
        // must stay below 6.
        drive_.Build("calendar 01/04/2016 6\ntable qmf61.dat\nfund AAA\n");
        ASSERT_EQ(fund_db.Open(), 0);
        reset_expression_state();
    }
    void TearDown() override {
        reset_expression_state();
        fund_db.Close();
    }

    // The table takes ownership; the returned pointer is valid only while that entry stays in the
    // table.
    static EXPR* store(ExprPtr value, const char* name) {
        value->set_name(name);
        EXPR* raw = value.get();
        symbol_table.insert(symbol_table.begin(), std::move(value));
        return raw;
    }
    static ExprPtr signal(std::initializer_list<int> buy_days, std::initializer_list<int> sell_days) {
        ExprPtr s = new_expr(SIGNAL);
        for (int d : buy_days) s->buy[static_cast<size_t>(d)] = 1;
        for (int d : sell_days) s->sell[static_cast<size_t>(d)] = 1;
        // Marked normalized so a test can see when a statement clears the mark.
        s->normalized = 1;
        return s;
    }
    static const EXPR* symbol(const char* name) {
        // A negative index means that no symbol of any type has this name.
        int32_t i = find_local_symbol(name, MASK_ALL_TYPES);
        return i < 0 ? nullptr : symbol_table[static_cast<size_t>(i)].get();
    }

    testdb::TestDrive drive_;
};

TEST_F(Statements, AssignmentStoresACopyAtTheFrontWithoutTheDescription) {
    ExprPtr v = new_expr(VECTOR);
    v->first_day = 2;
    v->values[5] = 7.5f;
    v->set_description("fund name");
    store(std::move(v), "SRC");
    // The lower-case "src" still finds "SRC", so lookup here ignores case.
    assign_symbol("Dst", new_name_expr("src").release());

    ASSERT_EQ(symbol_table.size(), 2u);
    const EXPR& copy = *symbol_table[0];
    EXPECT_STREQ(copy.name, "Dst");
    EXPECT_STREQ(copy.description, "");
    EXPECT_EQ(copy.first_day, 2);
    EXPECT_EQ(copy.values[5], 7.5f);
    EXPECT_NE(&copy, symbol("SRC"));
}

TEST_F(Statements, SelfAssignmentKeepsTheValueAndOneEntry) {
    assign_symbol("x", new_scalar_expr(3.0f).release());
    // The target name differs from x only in case, so the entry is replaced in place: it takes the
    // new spelling and keeps the value.
    assign_symbol("X", new_name_expr("x").release());
    ASSERT_EQ(symbol_table.size(), 1u);
    EXPECT_STREQ(symbol_table[0]->name, "X");
    EXPECT_EQ(symbol_table[0]->value, 3.0f);
}

TEST_F(Statements, BuyOnlyAndSellOnlyAssignmentsMergeSignals) {
    store(signal({1}, {3}), "S");
    // Only the buy flags come from the assigned signal. Its sell flag on day 2 is dropped, and the
    // merged result loses the normalized mark.
    assign_symbol("S.Buy", signal({0, 4}, {2}).release());
    const EXPR* s = symbol("S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(symbol_table.size(), 1u);
    EXPECT_EQ(s->normalized, 0);
    EXPECT_EQ(s->buy, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0}));   // the assigned buy days
    EXPECT_EQ(s->sell, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0}));  // the old sell days

    // Day 5 carries both flags in the source; only its sell flag is taken.
    assign_symbol("S.Sell", signal({5}, {5}).release());
    s = symbol("S");
    EXPECT_EQ(s->buy, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(s->sell, (std::vector<uint8_t>{0, 0, 0, 0, 0, 1}));
}

TEST_F(Statements, BuyOnlyAssignmentOverAVectorOrInOtherCaseStoresTheSignal) {
    store(new_expr(VECTOR), "S");
    // With no signal to merge into, the whole assigned signal replaces the vector, including its
    // sell days and its mark.
    assign_symbol("S.Buy", signal({1}, {2}).release());
    const EXPR* s = symbol("S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, SIGNAL);
    EXPECT_EQ(s->sell, (std::vector<uint8_t>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(s->normalized, 1);

    // The suffix matches only as written: "S.buy" becomes a symbol of its own, and S keeps its buy
    // day 1.
    assign_symbol("S.buy", signal({3}, {}).release());
    EXPECT_NE(symbol("S.buy"), nullptr);
    EXPECT_EQ(symbol("S")->buy[1], 1);
}

TEST_F(Statements, FamilyCopyKeepsItsIdAndMembers) {
    ExprPtr f = new_expr(VECTOR_FAMILY);
    f->family_id = 7;
    for (const char* member : {"AAA", "BBB"}) {
        ExprPtr m = new_expr(VECTOR);
        m->set_name(member);
        m->set_description(std::string(member) + " fund");
        m->first_day = 1;
        m->values[3] = 2.0f;
        f->members.push_back(std::move(m));
    }
    store(std::move(f), "F");
    assign_symbol("G", new_name_expr("F").release());
    const EXPR* g = symbol("G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->family_id, 7);
    ASSERT_EQ(g->count(), 2);
    EXPECT_STREQ(g->members[1]->name, "BBB");
    EXPECT_STREQ(g->members[1]->description, "BBB fund");
    EXPECT_EQ(g->members[1]->values[3], 2.0f);
    // The members are copied, not shared with the source family.
    EXPECT_NE(g->members[1].get(), symbol("F")->members[1].get());
}

TEST_F(Statements, DeleteRemovesTheListedNames) {
    assign_symbol("x", new_scalar_expr(1.0f).release());
    assign_symbol("y", new_scalar_expr(2.0f).release());
    push_arg(new_name_expr("X").release());
    push_arg(new_scalar_expr(5.0f).release());  // unnamed: removes nothing
    push_arg(new_name_expr("nothing").release());
    delete_symbols();
    EXPECT_TRUE(arg_list.empty());
    ASSERT_EQ(symbol_table.size(), 1u);
    EXPECT_STREQ(symbol_table[0]->name, "y");
}

TEST_F(Statements, SkippedBranchAssignsAndDeletesNothing) {
    assign_symbol("x", new_scalar_expr(1.0f).release());
    // A condition of -0.5 opens an inactive branch. Statements up to its else or endif are skipped
    // without looking names up, so the undefined names raise no error.
    stmt_if(new_scalar_expr(-0.5f).release());
    EXPECT_FALSE(if_stack.IsActive());
    assign_symbol("y", new_name_expr("UNDEFINED").release());
    push_arg(new_name_expr("x").release());
    delete_symbols();
    builtin_write_file(new_name_expr("UNDEFINED").release(), "out", nullptr);
    // An if nested in a skipped branch stays inactive through its else. Only the outer else, after
    // the inner endif, becomes active.
    stmt_if(new_name_expr("UNDEFINED").release());
    stmt_else();
    EXPECT_FALSE(if_stack.IsActive());
    stmt_endif();
    stmt_else();
    EXPECT_TRUE(if_stack.IsActive());
    stmt_endif();
    ASSERT_EQ(symbol_table.size(), 1u);
    EXPECT_STREQ(symbol_table[0]->name, "x");
}

}  // namespace
