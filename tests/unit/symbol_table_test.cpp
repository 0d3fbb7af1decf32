/*
 * Tests local-symbol lookup and resolution through symbol_table. The first fixture works on the
 * table alone: it inserts entries with stored(), then checks lookup by case-insensitive name and
 * type mask, the .sig, .fam and .qdl extension forms, removal, the argument list and reset. Fatal
 * paths run inside run_to_exit, which returns the exit code and the printed text, so each message
 * is compared after the banner. The derived fixture writes a test database onto a TestDrive and
 * opens fund_db, so resolution can reach funds, price-series files, signal files and family files.
 * Both fixtures set line_number to 3, which every expected message quotes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtins/print_queue.h"
#include "db/fund_database.h"
#include "db/fund_family.h"
#include "db/signal_file.h"
#include "script/lexer.h"
#include "script/parser_actions.h"
#include "script_core/builtin_dispatch.h"
#include "script_core/symbol_table.h"
#include "tests/support/exit_capture.h"
#include "tests/support/test_drive.h"
#include "tests/support/testdb.h"

namespace {

using testdb::run_to_exit;

// Expected output of every fatal call starts with this banner, ahead of the message text.
const std::string kBanner = "\n***********************\n";

// Builds an expression of the given type and names it. A Scalar gets value v; a Vector gets
// first_day 1 and v on every day; other types keep what new_expr gave them. The entry is moved
// into the front of symbol_table, so the table owns it and the newest entry comes first. The
// returned raw pointer is only for comparisons while the entry stays in the table.
EXPR* stored(int32_t type, const char* name, float v = 0) {
    ExprPtr e = new_expr(type);
    e->set_name(name);
    if (type == SCALAR) e->value = v;
    if (type == VECTOR) {
        e->first_day = 1;
        for (float& x : e->values) x = v;
    }
    EXPR* raw = e.get();
    symbol_table.insert(symbol_table.begin(), std::move(e));
    return raw;
}

// Lists names from the front of the table, so the newest entry comes first; used to check removal
// and what resolution caches.
std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (const ExprPtr& e : symbol_table) names.emplace_back(e->name);
    return names;
}

class SymbolTable : public ::testing::Test {
protected:
    void SetUp() override {
        fund_db.ndays = 5;
        reset_expression_state();
        line_number = 3;
    }
    void TearDown() override {
        discard_arg_list();
        reset_expression_state();
    }
};

// A hit returns the entry's index counted from the front: beta was stored last, so it sits at 0
// and Alpha at 1. An unknown name gives -1, but a known name whose type the mask excludes ends the
// run instead.
TEST_F(SymbolTable, LocalLookupIgnoresCaseAndChecksTheType) {
    stored(SCALAR, "Alpha", 1);
    stored(VECTOR, "beta", 2);
    EXPECT_EQ(find_local_symbol("ALPHA", MASK_SCALAR), 1);
    EXPECT_EQ(find_local_symbol("Beta", MASK_VECTOR | MASK_SCALAR), 0);
    EXPECT_EQ(find_local_symbol("gamma", MASK_ALL_TYPES), -1);
    auto e = run_to_exit([] { find_local_symbol("BETA", MASK_SCALAR | MASK_SIGNAL); });
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.out, kBanner + "Local symbol beta is type Vector, the wrong type for the expression on line 3\n");
}

// Each pass resets so X is the only entry. MASK_STRING admits none of these types, so every lookup
// reaches the wrong-type message. The message quotes the stored name X and the type's display
// text.
TEST_F(SymbolTable, WrongTypeMessageNamesEachStoredType) {
    const std::vector<std::pair<int32_t, const char*>> types = {
        {SCALAR, "Scalar"}, {SCALAR_FAMILY, "Scalar Family"}, {VECTOR, "Vector"},
        {VECTOR_FAMILY, "Vector Family"}, {SIGNAL, "Signal"}, {SIGNAL_FAMILY, "Signal Family"}};
    for (const auto& [type, text] : types) {
        reset_expression_state();
        stored(type, "X");
        auto e = run_to_exit([] { find_local_symbol("x", MASK_STRING); });
        EXPECT_EQ(e.out, kBanner + "Local symbol X is type " + text + ", the wrong type for the expression on line 3\n");
    }
}

// Without RESOLVE_STORED a Vector comes back as a new copy with the same name, description, first
// day and values. The table still holds exactly its two entries afterwards.
TEST_F(SymbolTable, StoredValuesAndCopies) {
    EXPR* s = stored(SCALAR, "S", 4);
    EXPR* v = stored(VECTOR, "V", 7);
    v->set_description("prices");
    EXPECT_EQ(resolve_symbol("s", MASK_SCALAR), s);  // any type but a Vector: as stored
    EXPECT_EQ(resolve_symbol("v", MASK_VECTOR | RESOLVE_STORED), v);
    // The copy is held in an ExprPtr so the test frees it; V stays owned by the table.
    ExprPtr copy(resolve_symbol("v", MASK_VECTOR));
    ASSERT_NE(copy.get(), v);
    EXPECT_STREQ(copy->name, "V");
    EXPECT_STREQ(copy->description, "prices");
    EXPECT_EQ(copy->first_day, 1);
    EXPECT_EQ(copy->values, v->values);
    EXPECT_EQ(symbol_table.size(), 2u);
}

// An extension form strips its extension and returns the local base when the base's type fits the
// extension: .sig a Signal, .fam a Vector Family, .qdl a Vector. A .qdl form without
// RESOLVE_STORED gives a fresh copy, as a bare Vector name does.
TEST_F(SymbolTable, ExtensionFormsFindTheirLocalBase) {
    EXPR* g = stored(SIGNAL, "G");
    EXPR* f = stored(VECTOR_FAMILY, "F");
    EXPR* v = stored(VECTOR, "V");
    EXPECT_EQ(resolve_symbol("g.SIG", MASK_SIGNAL | MASK_VECTOR), g);
    EXPECT_EQ(resolve_symbol("f.Fam", MASK_VECTOR_FAMILY), f);
    EXPECT_EQ(resolve_symbol("V.qdl", MASK_VECTOR | RESOLVE_STORED), v);
    ExprPtr copy(resolve_symbol("v.QDL", MASK_VECTOR));
    EXPECT_NE(copy.get(), v);
    EXPECT_STREQ(copy->name, "V");
    // A local called X.sig itself wins over the signal-file form.
    EXPR* whole = stored(SCALAR, "W.sig");
    EXPECT_EQ(resolve_symbol("w.sig", MASK_SCALAR | MASK_SIGNAL), whole);
}

// One expected failure: the name to resolve, its mask (RESOLVE_STORED is added when run) and the
// text that follows the banner.
struct FailCase {
    const char* name;
    int32_t mask;
    std::string message;
};

// With X, SF, G and A stored, the cases separate three failures. In the first, the mask forbids
// the extension's own type. In the second, the local base has a type other than the extension's.
// In the third, nothing of that name exists. Each case must exit with code 1, and the name and
// mask are streamed on a mismatch so the failing case can be found.
TEST_F(SymbolTable, ResolutionFailuresEndWithTheirMessage) {
    stored(VECTOR, "X");
    stored(SCALAR_FAMILY, "SF");
    stored(SIGNAL, "G");
    stored(SCALAR, "A");
    const std::vector<FailCase> cases = {
        {"X.sig", MASK_VECTOR, "X.sig used where a signal type is not allowed, line 3\n"},
        {"X.sig", MASK_VECTOR | MASK_SIGNAL, "Local symbol X with .sig extension is not a signal, line 3\n"},
        {"x.sig", MASK_SIGNAL, "Local symbol X is type Vector, the wrong type for the expression on line 3\n"},
        {"X.fam", MASK_VECTOR, "X.fam used where a vector family type not allowed, line 3\n"},
        {"sf.fam", MASK_VECTOR_FAMILY | MASK_SCALAR_FAMILY,
         "Local symbol sf with .fam extension is not a vector family, line 3\n"},
        {"G.qdl", MASK_SIGNAL, "G.qdl used where a vector type is not allowed, line 3\n"},
        {"G.qdl", MASK_SIGNAL | MASK_VECTOR, "Local symbol G with .qdl extension is not a vector, line 3\n"},
        // No local and nothing on file.
        {"Y.sig", MASK_SIGNAL, "Y.sig not found, line 3\n"},
        {"nothing", MASK_SIGNAL | MASK_SCALAR, "nothing not found, line 3\n"},
        {"nothing", MASK_SCALAR, "nothing not found, line 3\n"},
        // A.B.sig has the extension .B.sig: looked up whole, so the local A
        // (a Scalar) is not consulted.
        {"A.B.sig", MASK_SIGNAL, "A.B.sig not found, line 3\n"},
        {"A.sig", MASK_SIGNAL, "Local symbol A is type Scalar, the wrong type for the expression on line 3\n"},
    };
    for (const FailCase& c : cases) {
        auto e = run_to_exit([&] { resolve_symbol(c.name, c.mask | RESOLVE_STORED); });
        EXPECT_EQ(e.code, 1) << c.name;
        EXPECT_EQ(e.out, kBanner + c.message) << c.name << " mask " << c.mask;
    }
}

// Stored names are cut to 40 characters, so the 44-character name is kept as forty q's, and a
// 45-character name expression still matches it. check_arg_type returns 0 and leaves place
// pointing at the stored entry v.
TEST_F(SymbolTable, LongNamesAreCutToTheStoredWidth) {
    std::string forty(40, 'q');
    EXPR* v = stored(VECTOR, (forty + "rest").c_str());
    EXPECT_EQ(std::string(v->name), forty);
    EXPR* place = new_name_expr(forty + "xxxxx").release();
    EXPECT_EQ(check_arg_type(place, MASK_VECTOR), 0);
    EXPECT_EQ(place, v);
}

// The table starts as C, B, X, A front to back. A missing name, the .fam form of a missing name
// and B with the unknown extension .other are all ignored without error. An extension form removes
// its base only when the base's type fits, and the other entries keep their order. A .qdl form on
// the Scalar A ends the run instead.
TEST_F(SymbolTable, RemoveSymbolRemovesOneEntryAndKeepsTheOrder) {
    stored(SCALAR, "A");
    stored(SCALAR_FAMILY, "X");
    stored(VECTOR, "B");
    stored(SIGNAL, "C");
    remove_symbol("nothing");
    remove_symbol("nothing.fam");
    remove_symbol("B.other");
    EXPECT_EQ(table_names(), (std::vector<std::string>{"C", "B", "X", "A"}));
    remove_symbol("x.FAM");  // a Scalar Family under the .fam form
    EXPECT_EQ(table_names(), (std::vector<std::string>{"C", "B", "A"}));
    remove_symbol("b");
    remove_symbol("c.sig");
    EXPECT_EQ(table_names(), (std::vector<std::string>{"A"}));
    auto e = run_to_exit([] { remove_symbol("A.qdl"); });
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.out, kBanner + "Local symbol A is type Scalar, the wrong type for the expression on line 3\n");
}

// push_arg appends, so the list indexes follow the push order.
TEST_F(SymbolTable, ArgumentListKeepsTheOrderWritten) {
    EXPR* a = new_name_expr("a").release();
    EXPR* b = new_scalar_expr(2).release();
    push_arg(a);
    push_arg(b);
    ASSERT_EQ(arg_list.size(), 2u);
    EXPECT_EQ(arg_list[0], a);
    EXPECT_EQ(arg_list[1], b);
    // A stored value in the list is not freed when the list is discarded.
    EXPR* kept = stored(SCALAR, "K");
    push_arg(kept);
    // After the discard the list is empty, and K is still at the front of the table.
    discard_arg_list();
    EXPECT_TRUE(arg_list.empty());
    EXPECT_EQ(symbol_table[0].get(), kept);
}

// Each value is first moved away from its start value, so the test can see reset_expression_state
// restore it. Besides clearing the table, the reset sets the family id counter back to 1,
// print_columns to 5 and pell_compatibility to 1.
TEST_F(SymbolTable, ResetEmptiesTheTableAndRestartsTheBlockState) {
    stored(VECTOR, "V");
    next_family_id = 9;
    print_columns = 2;
    fund_db.pell_compatibility = 0;
    reset_expression_state();
    EXPECT_TRUE(symbol_table.empty());
    EXPECT_EQ(next_family_id, 1);
    EXPECT_EQ(print_columns, 5);
    EXPECT_EQ(fund_db.pell_compatibility, 1);
}

// ---------------------------------------------------------------------------
// Resolution from the database and from files.  These need the price builder,
// the price-series, signal and family readers, which are not part of this
// build yet; enable them when those land.

const char* kDatabase =
    "calendar 01/04/2016 5\n"
    "table qms62.dat\n"
    "fund SPY name=S&P_500_Index_Fund_With_A_Long_Name\n"
    "prices 10 11 12 13 14\n"
    "fund QQQ name=Nasdaq\n"
    "prices 20 21 22 23 24\n";

class SymbolTableDatabase : public SymbolTable {
protected:
    void Open(const std::string& extra = "") {
        drive_.Build(std::string(kDatabase) + extra);
        std::fflush(stdout);
        ASSERT_EQ(fund_db.Open(), 0);
        reset_expression_state();
        line_number = 3;
    }
    // Tests write family files under this drive's path before calling Open.
    testdb::TestDrive drive_;
};

// A family file: the 116-byte header and one 19-byte record per member.
std::string family_file(const std::string& name, const std::vector<std::string>& members) {
    // The header is all zero bytes except two fields. The family name, cut to 8 characters, goes
    // at offset 0. The member count, as a 16-bit integer in host byte order, goes at offset 80.
    std::string bytes(116, '\0');
    std::memcpy(&bytes[0], name.data(), std::min<size_t>(name.size(), 8));
    int16_t count = static_cast<int16_t>(members.size());
    std::memcpy(&bytes[80], &count, 2);
    for (const std::string& m : members) {
        std::string record(19, '\0');
        // Each symbol is padded with blanks or cut to exactly 5 characters, so QQQ becomes "QQQ
        // ". It is written at the start of an otherwise zeroed record.
        std::string symbol = (m + "     ").substr(0, 5);
        std::memcpy(&record[0], symbol.data(), 5);
        bytes += record;
    }
    return bytes;
}

// A fund is found whatever the case of its name. It is stored under its upper-case symbol, with
// the first 31 characters of its name as the description, and cached at the table front. Later
// references, including the .qdl form, return that same entry. fund_db.record still holds QQQ, the
// last fund read, which shows SPY was served from the cache.
TEST_F(SymbolTableDatabase, FundsLoadUpperCasedAndAreCachedOnce) {
    Open();
    EXPR* spy = resolve_symbol("spy", MASK_VECTOR | RESOLVE_STORED);
    EXPECT_STREQ(spy->name, "SPY");
    EXPECT_EQ(std::string(spy->description), std::string("S&P_500_Index_Fund_With_A_Long_Name").substr(0, 31));
    EXPECT_EQ(spy->values[0], 10.0f);
    EXPECT_EQ(spy->values[4], 14.0f);
    EXPECT_EQ(spy->first_day, fund_db.DateToIndex(fund_db.record.first_date));
    ASSERT_EQ(symbol_table.size(), 1u);
    EXPECT_EQ(symbol_table[0].get(), spy);
    resolve_symbol("QQQ", MASK_VECTOR | RESOLVE_STORED);  // the database now holds QQQ
    EXPECT_EQ(resolve_symbol("SPY", MASK_VECTOR | RESOLVE_STORED), spy);
    EXPECT_EQ(resolve_symbol("Spy.qdl", MASK_VECTOR | RESOLVE_STORED), spy);
    EXPECT_EQ(fund_db.SymbolText(0), "SPY");
    EXPECT_EQ(std::string(fund_db.record.symbol, 3), "QQQ");  // SPY was not loaded again
    EXPECT_EQ(symbol_table.size(), 2u);

    // Without RESOLVE_STORED: a fresh value that the caller owns.
    ExprPtr fresh(resolve_symbol("qqq", MASK_VECTOR));
    // The cached QQQ is at the table front; the fresh copy must be another object, and the table
    // stays at two entries.
    EXPECT_NE(fresh.get(), symbol_table[0].get());
    EXPECT_STREQ(fresh->name, "QQQ");
    EXPECT_EQ(symbol_table.size(), 2u);
}

// A .qdl file under qm supplies a price series: a symbol line, a description line, then dated
// lines whose second field is that day's price, so day 2 holds 7. The series is cached under its
// upper-case name and found again without the extension.
TEST_F(SymbolTableDatabase, PriceSeriesFilesResolveLikeFunds) {
    Open("file qm/MYSER.qdl\nMYSER\nMy series\n01/04/2016,5,0\n01/05/2016,6,0\n01/06/2016,7,0\n"
         "01/07/2016,8,0\n01/08/2016,9,0\nend\n");
    EXPR* s = resolve_symbol("myser.qdl", MASK_VECTOR | RESOLVE_STORED);
    EXPECT_STREQ(s->name, "MYSER");
    EXPECT_EQ(s->values[2], 7.0f);
    EXPECT_EQ(std::string(s->description).substr(0, 9), "My series");
    EXPECT_EQ(resolve_symbol("MySer", MASK_VECTOR | RESOLVE_STORED), s);
}

// Signal files sit under qm/sig. Each B or S line marks a buy or a sell on the day its date falls
// on: 01/05/2016 is day 1 of the calendar that starts on 01/04/2016, and 01/07/2016 is day 3.
TEST_F(SymbolTableDatabase, LoaderOrderFundThenSignalThenFamily) {
    Open("file qm/sig/SPY.sig\n\"314 x\"\nB,01/05/2016\nend\n"
         "file qm/sig/TURNS.sig\n\"314 x\"\nB,01/05/2016\nS,01/07/2016\nend\n");
    // SPY is both a fund and a signal file: the fund wins where a Vector is allowed.
    EXPECT_EQ(resolve_symbol("SPY", MASK_VECTOR | MASK_SIGNAL | RESOLVE_STORED)->type, VECTOR);
    // Dropping the cached SPY Vector sends the next lookup back to the loaders.
    reset_expression_state();
    // Where no Vector is allowed the fund is not tried.
    EXPR* spy = resolve_symbol("SPY", MASK_SIGNAL | MASK_VECTOR_FAMILY | RESOLVE_STORED);
    EXPECT_EQ(spy->type, SIGNAL);
    EXPECT_EQ(spy->buy, (std::vector<uint8_t>{0, 1, 0, 0, 0}));
    EXPR* turns = resolve_symbol("turns", MASK_SIGNAL | RESOLVE_STORED);
    EXPECT_EQ(turns->type, SIGNAL);
    // Unlike a fund, the signal keeps the name as written.
    EXPECT_STREQ(turns->name, "turns");
    EXPECT_EQ(turns->normalized, 0);
    EXPECT_EQ(turns->buy, (std::vector<uint8_t>{0, 1, 0, 0, 0}));
    EXPECT_EQ(turns->sell, (std::vector<uint8_t>{0, 0, 0, 1, 0}));
    EXPECT_EQ(resolve_symbol("TURNS.sig", MASK_SIGNAL | RESOLVE_STORED), turns);
}

// Once SPY is cached as a Vector, spy.sig finds that local first. The run ends with the
// not-a-signal message, and no signal file is read.
TEST_F(SymbolTableDatabase, SigFormOfALocalVectorEnds) {
    Open();
    resolve_symbol("SPY", MASK_VECTOR | RESOLVE_STORED);
    auto e = run_to_exit([] { resolve_symbol("spy.sig", MASK_VECTOR | MASK_SIGNAL | RESOLVE_STORED); });
    EXPECT_EQ(e.out, kBanner + "Local symbol spy with .sig extension is not a signal, line 3\n");
}

// Each member resolves as a Vector, and a local of the member's name is used, copied, before the
// database. Family ids are given out 1, 2 in the order families are read. A family keeps the name
// as written.
TEST_F(SymbolTableDatabase, FamiliesTakeLocalVectorsAsMembers) {
    testdb::write_file(drive_.path("qm/userdef/PAIR.fam"), family_file("PAIR", {"SPY", "QQQ", "NONE"}));
    testdb::write_file(drive_.path("qm/qmdef/OTHER.fam"), family_file("OTHER", {"QQQ"}));
    Open();
    EXPR* local = stored(VECTOR, "spy", 99);
    EXPR* pair = resolve_symbol("pair", MASK_VECTOR_FAMILY | RESOLVE_STORED);
    EXPECT_EQ(pair->type, VECTOR_FAMILY);
    EXPECT_STREQ(pair->name, "pair");
    EXPECT_EQ(pair->family_id, 1);
    ASSERT_EQ(pair->count(), 2);  // NONE does not resolve and is dropped
    EXPECT_NE(pair->members[0].get(), local);
    EXPECT_EQ(pair->members[0]->values[0], 99.0f);  // the local, copied
    EXPECT_STREQ(pair->members[1]->name, "QQQ");
    // The record's name is blank-padded; the description keeps its first 31 characters.
    EXPECT_EQ(std::string(pair->members[1]->description), "Nasdaq" + std::string(25, ' '));
    EXPECT_EQ(pair->members[1]->values[0], 20.0f);
    // Members are not cached; the family is.
    EXPECT_EQ(table_names(), (std::vector<std::string>{"pair", "spy"}));
    // Read once: the second reference is the cached family with its id.
    EXPECT_EQ(resolve_symbol("PAIR.fam", MASK_VECTOR_FAMILY | RESOLVE_STORED), pair);
    // OTHER sits under qm/qmdef rather than qm/userdef and is still found; as the second family
    // read, it takes id 2.
    EXPR* other = resolve_symbol("other.FAM", MASK_VECTOR_FAMILY | RESOLVE_STORED);
    EXPECT_STREQ(other->name, "other");
    EXPECT_EQ(other->family_id, 2);
}

TEST_F(SymbolTableDatabase, FamilyMembersTakenWhileReadingMatchThoseResolvedAfter) {
    // QQQ is taken while the reader has it loaded; SPY, claimed by a local, and
    // everything after it are resolved once the family stands.
    testdb::write_file(drive_.path("qm/userdef/MIX.fam"), family_file("MIX", {"QQQ", "SPY", "QQQ"}));
    testdb::write_file(drive_.path("qm/userdef/QQQ.fam"), family_file("QQQ", {"SPY", "QQQ"}));
    Open();
    // This local takes MIX's member 1, which therefore shows 99 rather than a fund price.
    stored(VECTOR, "spy", 99);
    EXPR* mix = resolve_symbol("mix", MASK_VECTOR_FAMILY | RESOLVE_STORED);
    ASSERT_EQ(mix->count(), 3);
    for (int i : {0, 2}) {
        EXPECT_STREQ(mix->members[static_cast<size_t>(i)]->name, "QQQ");
        EXPECT_EQ(std::string(mix->members[static_cast<size_t>(i)]->description), "Nasdaq" + std::string(25, ' '));
        EXPECT_EQ(mix->members[static_cast<size_t>(i)]->values[4], 24.0f);
    }
    EXPECT_EQ(mix->members[1]->values[0], 99.0f);
    // A member named like its family meets the family itself, stored first.
    auto e = run_to_exit([] { resolve_symbol("QQQ", MASK_VECTOR_FAMILY | RESOLVE_STORED); });
    EXPECT_EQ(e.out, kBanner + "Local symbol QQQ is type Vector Family, the wrong type for the expression on line 3\n");
    // Not cached, the family is its caller's and no local stands in the way.
    ExprPtr fresh(resolve_symbol("QQQ", MASK_VECTOR_FAMILY));
    // Member 1 of the fresh family is the fund QQQ, whose day-0 price is 20.
    ASSERT_EQ(fresh->count(), 2);
    EXPECT_EQ(fresh->members[1]->values[0], 20.0f);
}

// Raw gives a fund's prices with an empty description and adds nothing to the table. A name that
// is neither a fund nor a QDL file ends the run with Raw's own message.
TEST_F(SymbolTableDatabase, RawGivesRawPricesNeverCached) {
    Open();
    EXPR* raw = builtin_raw("qqq");
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw->name, "QQQ");
    EXPECT_STREQ(raw->description, "");
    EXPECT_EQ(raw->values[3], 23.0f);
    EXPECT_TRUE(symbol_table.empty());
    auto e = run_to_exit([] { builtin_raw("nothing"); });
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.out, kBanner + "Argument to Raw must be a fund symbol or QDL filename, line 3\n");
}

// Every type is allowed, so every loader gets a turn; none knows the name, and the generic
// not-found message ends the run.
TEST_F(SymbolTableDatabase, NotFoundAfterEveryLoader) {
    Open();
    auto e = run_to_exit([] { resolve_symbol("nothing", MASK_ALL_TYPES | RESOLVE_STORED); });
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.out, kBanner + "nothing not found, line 3\n");
}

}  // namespace
