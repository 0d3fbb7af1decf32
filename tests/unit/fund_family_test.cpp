/*
 * Tests for fund families: reading .fam files from three folders, turning member symbols into fund
 * indexes (or negative price-series indexes), building a family from a saved expression, adding
 * symbols, and writing family files byte for byte. OpenDatabase builds a test drive and opens the
 * global fund_db, printed() returns what a callable writes to standard output, and kBanner is the
 * banner that opens each reported message. The saved-family tests share the global saved_families,
 * which their fixture clears after each test. Tests marked with SKIP_UNTIL_PRICES_CAN_BE_BUILT are
 * skipped until price data can be built.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <csignal>
#include <filesystem>
#include <regex>
#include <sys/resource.h>
#include <unistd.h>

#include "app/entry.h"
#include "db/dates.h"
#include "db/fund_family.h"
#include "tests/support/capture.h"
#include "tests/support/exit_capture.h"
#include "tests/support/testdb.h"
#include "tests/unit/family_fixture.h"

namespace {

// Ten market days, 01/06/2020 to 01/17/2020; the last is serial 43847.
const char* const kCalendar = "calendar 01/06/2020 10\n";

// A price written as value*n repeats the value n times. FDRXX has a single price.
const char* const kFunds = R"(calendar 01/06/2020 10
table qmf61.dat
fund FSELX "name=Select Electronics" code=SEL
prices 10.00 10.10 10.20 10.30 10.40 10.50 10.60 10.70 10.80 10.90
fund AB "name=Ab Growth" code=AB
prices 20*3 20.50*7
fund FDRXX "name=Government Cash Reserves" code=MM
prices 1.00
table qmf62.dat
fund VFINX "name=Index 500" code=IDX
prices 50.00 50.25
)";

// Builds the VECTOR expression that stands for one member, named by its symbol.
ExprPtr vector_member(const char* name) {
    ExprPtr v = new_expr(VECTOR);
    v->set_name(name);
    return v;
}

// Builds a VECTOR_FAMILY with its members in the given order, which is the shape that
// saved_families and write_family_file take.
ExprPtr vector_family(const char* name, std::initializer_list<const char*> members) {
    ExprPtr f = new_expr(VECTOR_FAMILY);
    f->set_name(name);
    for (const char* m : members) f->members.push_back(vector_member(m));
    return f;
}

// NUL padding for the expected file bytes.
std::string zeros(size_t n) { return std::string(n, '\0'); }

// --- Reading: what can be told without looking a member up -----------------

TEST(FundFamilyRead, ReportsFamiliesThatCannotBeRead) {
    // The size= option cuts a file to that many bytes. 115 is one byte short of the 116-byte
    // header, and 130 holds the header plus only 14 of a 19-byte member record. The counts -1 and
    // -32768 are negative.
    OpenDatabase db(std::string(kCalendar) + R"(table qmf61.dat
family qmdef SHORT size=115
family qmdef NEGATIVE count=-1
family qmdef NOREC count=1
family qmdef HALFREC count=1 size=130
family qmdef NEGBIG FSELX count=-32768
folder qm/userdef/FOLDER.fam
folder qm/qmdef/FOLDER.fam
)");
    struct Case {
        const char* name;
        int flags;
        const char* output;
        const char* path;
    } cases[] = {
        {"NOPE", 0, "Family NOPE not found\n", "\\qm\\qmdesk\\sqmdef\\NOPE.fam"},
        // A folder named like a family file is no family file.
        {"FOLDER", 0, "Family FOLDER not found\n", "\\qm\\qmdesk\\sqmdef\\FOLDER.fam"},
        {"SHORT", 0, "Error reading file \\qm\\qmdef\\SHORT.fam\n", "\\qm\\qmdef\\SHORT.fam"},
        {"NEGATIVE", 0, "Error reading file \\qm\\qmdef\\NEGATIVE.fam\n", "\\qm\\qmdef\\NEGATIVE.fam"},
        {"NEGBIG", 0, "Error reading file \\qm\\qmdef\\NEGBIG.fam\n", "\\qm\\qmdef\\NEGBIG.fam"},
        {"NOREC", 0, "Error reading file \\qm\\qmdef\\NOREC.fam\n", "\\qm\\qmdef\\NOREC.fam"},
        {"HALFREC", 0, "Error reading file \\qm\\qmdef\\HALFREC.fam\n", "\\qm\\qmdef\\HALFREC.fam"},
    };
    // Each failure returns 1, leaves the family empty, and sets path to the file that failed. When
    // nothing is found, that is the last folder searched, qmdesk\sqmdef.
    for (const Case& c : cases) {
        FundFamily family;
        int rc = 0;
        std::string out = printed([&] { rc = family.Read(fund_db, c.name, c.flags); });
        EXPECT_EQ(rc, 1) << c.name;
        EXPECT_EQ(out, std::string(kBanner) + c.output) << c.name;
        EXPECT_EQ(family.path, c.path) << c.name;
        EXPECT_EQ(family.count(), 0) << c.name;
    }
}

// FAMILY_QUIET_NOT_FOUND silences only the not-found report, FAMILY_QUIET_MEMBERS does not silence
// it, and read errors are printed even with flags 3.
TEST(FundFamilyRead, NotFoundIsSilentWithFlag2AndTheOtherReportsStay) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\nfamily qmdef SHORT size=100\n");
    FundFamily family;
    EXPECT_EQ(printed([&] { EXPECT_EQ(family.Read(fund_db, "NOPE", FAMILY_QUIET_NOT_FOUND), 1); }), "");
    EXPECT_EQ(printed([&] { EXPECT_EQ(family.Read(fund_db, "NOPE", FAMILY_QUIET_MEMBERS), 1); }),
              std::string(kBanner) + "Family NOPE not found\n");
    EXPECT_EQ(printed([&] { EXPECT_EQ(family.Read(fund_db, "SHORT", 3), 1); }),
              std::string(kBanner) + "Error reading file \\qm\\qmdef\\SHORT.fam\n");
}

// Folders are tried in the order userdef, qmdef, qmdesk\sqmdef, and the first regular file found
// wins. The path keeps the case that the caller gave.
TEST(FundFamilyRead, FoldersAreSearchedUserdefFirst) {
    OpenDatabase db(std::string(kCalendar) + R"(table qmf61.dat
family userdef BOTH "desc=the user's"
family qmdef BOTH "desc=the product's"
family qmdesk\sqmdef BOTH "desc=the desk's"
family qmdef PRODUCT "desc=qmdef only"
family qmdesk\sqmdef PRODUCT "desc=desk too"
family qmdesk\sqmdef DESK "desc=desk only" hname=DESKNAME
folder qm/userdef/PASTDIR.fam
family qmdef PASTDIR "desc=past a folder"
)");
    struct Case {
        const char* name;
        const char* path;
        const char* description;
    } cases[] = {
        {"BOTH", "\\qm\\userdef\\BOTH.fam", "the user's"},
        {"both", "\\qm\\userdef\\both.fam", "the user's"},  // file names are case-insensitive
        {"PRODUCT", "\\qm\\qmdef\\PRODUCT.fam", "qmdef only"},
        {"DESK", "\\qm\\qmdesk\\sqmdef\\DESK.fam", "desk only"},
        {"PASTDIR", "\\qm\\qmdef\\PASTDIR.fam", "past a folder"},  // a folder in userdef is passed over
    };
    for (const Case& c : cases) {
        FundFamily family;
        EXPECT_EQ(printed([&] { EXPECT_EQ(family.Read(fund_db, c.name, 0), 0); }), "") << c.name;
        EXPECT_EQ(family.path, c.path);
        EXPECT_EQ(std::string(family.header.description), c.description);
        EXPECT_EQ(family.count(), 0);
        EXPECT_EQ(family.source, nullptr);
    }
    // The name field is eight bytes with no terminator. date1 is 43847, the calendar's last day.
    FundFamily desk;
    desk.Read(fund_db, "DESK", 0);
    EXPECT_EQ(std::string(desk.header.name, 8), "DESKNAME");  // 8 characters, not terminated
    EXPECT_EQ(desk.header.date1, 43847);
}

// Each "-" gives a blank symbol, which resolves to nothing and is reported with an empty name,
// once for each blank.
TEST(FundFamilyRead, BlankMemberSymbolResolvesToNothing) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\nfamily qmdef BLANKS - -\n");
    FundFamily family;
    std::string out = printed([&] { EXPECT_EQ(family.Read(fund_db, "BLANKS", 0), 0); });
    EXPECT_EQ(out, std::string(kBanner) + " not found, referenced in family BLANKS\n" + kBanner +
                       " not found, referenced in family BLANKS\n");
    EXPECT_EQ(family.count(), 0);
    EXPECT_EQ(family.header.count, 0);
    EXPECT_EQ(printed([&] { family.Read(fund_db, "BLANKS", FAMILY_QUIET_MEMBERS); }), "");
}

// --- Reading with lookups (waits for the price builder) ---------------------

TEST(FundFamilyRead, MembersResolveInFileOrderAndUnresolvedOnesAreDropped) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(std::string(kFunds) +
                    "family qmdef TEN VFINX FSELX ZZZZZ \"AB   \" fdrxx NOSUC FSELX AB VFINX FDRXX\n");
    FundFamily family;
    std::string out = printed([&] { EXPECT_EQ(family.Read(fund_db, "TEN", 0), 0); });
    EXPECT_EQ(out, std::string(kBanner) + "ZZZZZ not found, referenced in family TEN\n" + kBanner +
                       "NOSUC not found, referenced in family TEN\n");
    // FSELX 0, AB 1, FDRXX 2 in qmf61.dat; VFINX 3 in qmf62.dat.
    EXPECT_EQ(family.members, (std::vector<int32_t>{3, 0, 1, 2, 0, 1, 3, 2}));
    EXPECT_EQ(family.header.count, 8);
    // The loaded fund is the last member that resolved.
    EXPECT_EQ(std::string(fund_db.record.symbol, 5), "FDRXX");

    // FAMILY_QUIET_MEMBERS silences the unresolved-member reports, and the members still resolve.
    EXPECT_EQ(printed([&] { family.Read(fund_db, "TEN", FAMILY_QUIET_MEMBERS); }), "");
    EXPECT_EQ(family.count(), 8);
}

// A caller that loads the members itself gets the answers of the reading that
// loads each one: the same members, count, messages and path, on a database
// with equal symbols in two files, a lower-case symbol, price-series files over
// and beside symbols (one malformed, one written after the opening) and a
// record that its file lost after the opening.
TEST(FundFamilyRead, CallerLoadsGivesTheAnswersOfLoadingEachMember) {
    // FSELX appears in both tables, low is stored in lower case, AB is both a symbol and a series
    // name, BROKEN.qdl is malformed, and TOOLONG is longer than five characters.
    const std::string description = std::string(kCalendar) + R"(table qmf61.dat
fund FSELX
prices 10.00 10.10
fund AB
prices 20
fund low
prices 5
table qmf62.dat
fund VFINX
prices 50
fund FSELX
prices 7
fund CUT
prices 3
qdl MYSER "my series" 1*10
qdl AB "a series over a symbol" 2*10
file qm/BROKEN.qdl
garbage
end
family qmdef MIX FSELX fselx AB low LOW ZZZZZ MYSER myser BROKEN LATER "AB   " VFINX FSELX CUT TOOLONG FSELX
family qmdef TABLE VFINX FSELX fselx CUT
)";
    struct Answer {
        int rc = 0;
        std::string out, path;
        std::vector<int32_t> members;
        int16_t count = 0;
        std::vector<std::string> series;  // the price-series names afterwards
    };
    // Every read gets a fresh database. After opening, it writes LATER.qdl and shortens qmf62.dat
    // so that its third record, CUT, no longer fits.
    auto read = [&](const char* name, int flags) {
        OpenDatabase db(description);
        testdb::write_file(db.drive.path("qm/LATER.qdl"), "LATER\r\nlater\r\n\"01/06/2020\",4,0\r\n");
        std::filesystem::resize_file(db.drive.path("qm/qmf62.dat"), DB_HEADER_SIZE + 2 * FUND_RECORD_SIZE + 100);
        Answer a;
        FundFamily family;
        a.out = printed([&] { a.rc = family.Read(fund_db, name, flags); });
        a.path = family.path;
        a.members = family.members;
        a.count = family.header.count;
        for (int32_t k = 0; k < fund_db.series_names.count(); ++k) a.series.push_back(fund_db.series_names[k]);
        return a;
    };
    for (const char* name : {"MIX", "TABLE", "NOPE"}) {
        for (int flags : {0, FAMILY_QUIET_MEMBERS, FAMILY_QUIET_NOT_FOUND}) {
            // Each name and flag setting is read twice, once with FAMILY_CALLER_LOADS and once
            // without, and every answer must match.
            const Answer loading = read(name, flags), resolving = read(name, flags | FAMILY_CALLER_LOADS);
            const std::string what = std::string(name) + " flags " + std::to_string(flags);
            EXPECT_EQ(resolving.rc, loading.rc) << what;
            EXPECT_EQ(resolving.out, loading.out) << what;
            EXPECT_EQ(resolving.path, loading.path) << what;
            EXPECT_EQ(resolving.members, loading.members) << what;
            EXPECT_EQ(resolving.count, loading.count) << what;
            EXPECT_EQ(resolving.series, loading.series) << what;
        }
    }
    // What the answers are: FSELX 0, VFINX 3 (the second FSELX, 4, is never
    // found; the symbol low never equals an upper-cased name); the series AB
    // -1 (over the symbol AB) and MYSER -3, LATER -4 once it is read; BROKEN
    // does not read, and CUT lies past the end of what is left of its file.
    const Answer mix = read("MIX", 0);
    // TOOLONG is cut to TOOLO before lookup, and the lower-case member low is upper-cased and so
    // never matches the stored symbol low.
    EXPECT_EQ(mix.members, (std::vector<int32_t>{0, 0, -1, -3, -3, -4, -1, 3, 0, 0}));
    // A record that cannot be read is reported without a file name.
    EXPECT_NE(mix.out.find("Error reading Tolvane database\n"), std::string::npos);
    EXPECT_NE(mix.out.find("LOW not found, referenced in family MIX\n"), std::string::npos);
    EXPECT_NE(mix.out.find("TOOLO not found"), std::string::npos);
}

// With FAMILY_CALLER_LOADS, members still resolve, but the loaded record stays the fund it was
// before, FDRXX here.
TEST(FundFamilyRead, CallerLoadsLeavesTheLoadedFundAsItWas) {
    OpenDatabase db(std::string(kFunds) + "family qmdef SOME VFINX FSELX AB\n");
    std::string symbol = "FDRXX";
    ASSERT_EQ(fund_db.FindSymbol(symbol), 2);
    FundFamily family;
    EXPECT_EQ(printed([&] { family.Read(fund_db, "SOME", FAMILY_CALLER_LOADS); }), "");
    EXPECT_EQ(family.members, (std::vector<int32_t>{3, 0, 1}));
    EXPECT_EQ(std::string(fund_db.record.symbol, 5), "FDRXX");
}

// The written file keeps only five characters of MYSERIES, so MYSER does not resolve and is
// dropped. The family name is cut to eight characters.
TEST(FundFamilyRead, WrittenFamilyReadsBackInOrderWithSymbolsCutToFive) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(std::string(kFunds) + "folder qm\\userdef\n");
    ExprPtr f = vector_family("", {"VFINX", "MYSERIES", "AB", "FSELX"});
    printed([&] { write_family_file(*f, "ROUNDTRIPS", "round trip"); });
    FundFamily family;
    std::string out = printed([&] { EXPECT_EQ(family.Read(fund_db, "ROUNDTRIPS", 0), 0); });
    EXPECT_EQ(out, std::string(kBanner) + "MYSER not found, referenced in family ROUNDTRIPS\n");
    EXPECT_EQ(family.members, (std::vector<int32_t>{3, 1, 0}));
    EXPECT_EQ(std::string(family.header.name, 8), "ROUNDTRI");
}

// --- Saved families ----------------------------------------------------------

class SavedFamilies : public ::testing::Test {
protected:
    // saved_families is global, so clearing it stops one test's families from reaching the next
    // test.
    void TearDown() override { saved_families.clear(); }
};

// FromSavedFamily takes no flags, so a missing name is always printed.
TEST_F(SavedFamilies, NotFoundIsAlwaysReported) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\n");
    saved_families.push_back(vector_family("Other", {}));
    FundFamily family;
    EXPECT_EQ(printed([&] { EXPECT_EQ(family.FromSavedFamily(fund_db, "MINE"), 1); }),
              std::string(kBanner) + "Family MINE not found\n");
    EXPECT_EQ(family.source, nullptr);
}

// Names are compared without case, and the earliest match wins: index 1 rather than 2.
TEST_F(SavedFamilies, TheFirstOfTheNameWinsWithoutRegardToCase) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\n");
    saved_families.push_back(vector_family("Other", {}));
    saved_families.push_back(vector_family("MyPicks", {}));
    saved_families.push_back(vector_family("MYPICKS", {}));
    FundFamily family;
    EXPECT_EQ(printed([&] { EXPECT_EQ(family.FromSavedFamily(fund_db, "mypicks"), 0); }), "");
    EXPECT_EQ(family.source, saved_families[1].get());
    EXPECT_EQ(family.count(), 0);
    EXPECT_EQ(family.header.count, 0);
}

// Resolution stops at NOFUND, so AB is never reached. The resolved names are upper-cased in the
// saved expression itself.
TEST_F(SavedFamilies, MembersResolveUpToTheFirstThatDoesNot) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(kFunds);
    saved_families.push_back(vector_family("PICKS", {"vfinx", "fselx", "NOFUND", "AB"}));
    FundFamily family;
    EXPECT_EQ(printed([&] { EXPECT_EQ(family.FromSavedFamily(fund_db, "picks"), 0); }), "");
    EXPECT_EQ(family.members, (std::vector<int32_t>{3, 0}));
    EXPECT_EQ(family.header.count, 2);
    const EXPR& source = *saved_families[0];
    EXPECT_STREQ(source.members[0]->name, "VFINX");
    EXPECT_STREQ(source.members[1]->name, "FSELX");
    EXPECT_EQ(source.count(), 4);  // the saved family itself keeps every member
}

// A symbol already in the family returns its index and changes nothing except the upper-casing of
// the argument. An unknown one returns FUND_NOT_FOUND. A new one is appended to members and
// inserted into the source at the same position, here index 1, ahead of NOFUND.
TEST_F(SavedFamilies, AddSymbolAppendsAFilledMemberWhereTheFundStands) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(kFunds);
    saved_families.push_back(vector_family("PICKS", {"VFINX", "NOFUND", "AB"}));
    FundFamily family;
    family.FromSavedFamily(fund_db, "PICKS");
    ASSERT_EQ(family.members, (std::vector<int32_t>{3}));

    std::string already = "vfinx";
    EXPECT_EQ(family.AddSymbol(already), 3);
    EXPECT_EQ(already, "VFINX");
    EXPECT_EQ(family.count(), 1);
    EXPECT_EQ(saved_families[0]->count(), 3);

    std::string missing = "NOSUCH";
    EXPECT_EQ(family.AddSymbol(missing), FUND_NOT_FOUND);
    EXPECT_EQ(family.count(), 1);

    std::string cash = "fdrxx";
    EXPECT_EQ(family.AddSymbol(cash), 2);
    EXPECT_EQ(family.members, (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(family.header.count, 2);
    const EXPR& source = *saved_families[0];
    ASSERT_EQ(source.count(), 4);
    EXPECT_STREQ(source.members[0]->name, "VFINX");
    EXPECT_STREQ(source.members[1]->name, "FDRXX");  // pairs with member 1 of the family
    EXPECT_STREQ(source.members[2]->name, "NOFUND");
    const EXPR& added = *source.members[1];
    EXPECT_EQ(added.type, VECTOR);
    // The description is the first 31 characters of the fund name, padding included.
    EXPECT_STREQ(added.description, "Government Cash Reserves       ");  // the name's first 31, padding too
    // The vector has one value for each of the 10 calendar days, and every value is FILL_VALUE.
    EXPECT_EQ(added.values.size(), 10u);
    for (float v : added.values) EXPECT_EQ(v, FILL_VALUE);
    // A flat fund's first date is 09/01/88, before the calendar: day 0.
    EXPECT_EQ(added.first_day, 0);

    // Adding a symbol that is already present adds nothing to the source either.
    std::string again = "FDRXX";
    EXPECT_EQ(family.AddSymbol(again), 2);
    EXPECT_EQ(source.count(), 4);
}

// When the family came from a file it has no source, so AddSymbol only appends the index. The
// duplicate ab returns 1 without being appended.
TEST_F(SavedFamilies, AddSymbolWithoutSourceOnlyAddsTheIndex) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(std::string(kFunds) + "family qmdef TWO AB FSELX\n");
    FundFamily family;
    family.Read(fund_db, "TWO", 0);
    std::string sym = "FDRXX";
    EXPECT_EQ(family.AddSymbol(sym), 2);
    std::string dup = "ab";
    EXPECT_EQ(family.AddSymbol(dup), 1);
    EXPECT_EQ(family.members, (std::vector<int32_t>{1, 0, 2}));
    EXPECT_EQ(family.header.count, 3);
}

// The 40-character name is cut to 31: "A Fund Name Of Forty Characters". With prices 5 for four
// days and then 6, the first change is after day 3.
TEST_F(SavedFamilies, AddSymbolDescribesTheMemberByTheFundNameCutTo31) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(std::string(kCalendar) + R"(table qmf61.dat
fund LONG "name=A Fund Name Of Forty Characters Exactly"
prices 5*4 6
)");
    saved_families.push_back(vector_family("P", {}));
    FundFamily family;
    family.FromSavedFamily(fund_db, "P");
    std::string sym = "long";
    EXPECT_EQ(family.AddSymbol(sym), 0);
    const EXPR& added = *saved_families[0]->members.at(0);
    EXPECT_STREQ(added.description, "A Fund Name Of Forty Characters");
    EXPECT_EQ(added.first_day, 3);  // its prices change after day 3
}

// --- Writing -----------------------------------------------------------------

TEST(FamilyFileWriter, WritesTheExactBytes) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\nfolder qm\\userdef\n");
    ExprPtr f = vector_family("picks", {"FSELX", "ab", "MYSERIES"});
    std::string out = printed([&] { write_family_file(*f, "LONGFAMILYNAME", "Sector picks"); });
    EXPECT_EQ(out, "\\qm\\userdef\\LONGFAMILYNAME.fam created\n");

    std::string expected = "LONGFAMI";                          // name: 8 characters, no terminator
    expected += "Sector picks" + zeros(60);                      // description: 72
    expected += std::string("\x03\x00\x01\x00", 4);              // count 3, then 1
    expected += std::string("\x47\xAB\x00\x00\x47\xAB\x00\x00", 8);  // 01/17/2020 twice
    expected += zeros(16);
    expected += std::string("\x00\x00\xC8\x42\x00\x00\x48\x43", 8);  // 100.0 and 200.0
    expected += "FSELX" + zeros(14);
    expected += "ab   " + zeros(14);
    expected += "MYSER" + zeros(14);
    ASSERT_EQ(expected.size(), 116u + 3 * 19);
    EXPECT_EQ(db.bytes_of("qm/userdef/LONGFAMILYNAME.fam"), expected);
}

// The description comes from the argument first, then from the expression's own description, and
// otherwise from a default made of a fixed word, the script name and a 24-character time stamp. An
// argument over 72 characters fills all 72 bytes with no terminator.
TEST(FamilyFileWriter, DescriptionComesFromTheCallTheValueOrTheDefault) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\nfolder qm\\userdef\n");
    // The helper returns the 72-byte description field up to its first NUL.
    auto description_of = [&](const char* file) {
        std::string bytes = db.bytes_of(std::string("qm/userdef/") + file + ".fam");
        if (bytes.size() < 116) return std::string("<short>");
        std::string d = bytes.substr(8, 72);
        return d.substr(0, d.find('\0'));
    };
    ExprPtr f = vector_family("", {"AB"});
    f->set_description("its own");
    printed([&] { write_family_file(*f, "GIVEN", "given"); });
    printed([&] { write_family_file(*f, "OWN", nullptr); });
    EXPECT_EQ(description_of("GIVEN"), "given");
    EXPECT_EQ(description_of("OWN"), "its own");

    std::string long_text(80, 'x');
    printed([&] { write_family_file(*f, "LONGDESC", long_text.c_str()); });
    EXPECT_EQ(db.bytes_of("qm/userdef/LONGDESC.fam").substr(8, 72), std::string(72, 'x'));

    f->set_description("");
    // script_file_name is global, so it is restored straight after the write.
    const char* old_script = script_file_name;
    script_file_name = "a.scr";
    printed([&] { write_family_file(*f, "DEFAULT", nullptr); });
    script_file_name = old_script;
    std::string d = description_of("DEFAULT");
    ASSERT_EQ(d.size(), std::string("Ostrel a.scr ").size() + 24) << d;
    EXPECT_EQ(d.substr(0, 13), "Ostrel a.scr ");
    EXPECT_TRUE(std::regex_match(d.substr(13), std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                                          "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
        << d;
}

// Writing "old" replaces OLD.fam with only the new content: its eight members shrink to one
// 19-byte record.
TEST(FamilyFileWriter, ReplacesAnExistingFileWhole) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\nfamily userdef OLD A B C D E F G H\n");
    ExprPtr f = vector_family("", {"X"});
    printed([&] { write_family_file(*f, "old", "new"); });  // the same file, named in other case
    std::string bytes = db.bytes_of("qm/userdef/OLD.fam");
    EXPECT_EQ(bytes.size(), 116u + 19);
    EXPECT_EQ(bytes.substr(116, 5), "X    ");
    EXPECT_EQ(bytes.substr(8, 4), "new" + zeros(1));
}

// With no members, the file is just the header, and reading it back gives the written name,
// description, dates and the marks 100 and 200.
TEST(FamilyFileWriter, ZeroMembersWriteAHeaderThatReadsBack) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\nfolder qm\\userdef\n");
    ExprPtr f = vector_family("", {});
    printed([&] { write_family_file(*f, "NOTHING1", "nothing yet"); });
    FundFamily family;
    EXPECT_EQ(printed([&] { EXPECT_EQ(family.Read(fund_db, "nothing1", 0), 0); }), "");
    EXPECT_EQ(family.path, "\\qm\\userdef\\nothing1.fam");
    EXPECT_EQ(std::string(family.header.name, 8), "NOTHING1");
    EXPECT_STREQ(family.header.description, "nothing yet");
    EXPECT_EQ(family.header.one, 1);
    EXPECT_EQ(family.header.date2, 43847);
    EXPECT_EQ(family.header.low_mark, 100.0f);
    EXPECT_EQ(family.header.high_mark, 200.0f);
}

// Byte 84 (8 + 72 + 4) begins the first date. After ending on Sunday 01/12, the written date is
// Friday 01/10, which is 43847 - 7 = 43840.
TEST(FamilyFileWriter, UsesTheLastWorkingDayAfterOptionD) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\nfolder qm\\userdef\n");
    fund_db.SetEndDate("01/12/2020");  // a Sunday: the working history ends on Friday 01/10/2020
    ExprPtr f = vector_family("", {});
    printed([&] { write_family_file(*f, "DATED", "d"); });
    // fund_db is global, so the full history is set back for later tests.
    fund_db.SetEndDate("01/17/2020");
    std::string bytes = db.bytes_of("qm/userdef/DATED.fam");
    int32_t date;
    std::memcpy(&date, bytes.data() + 84, 4);
    EXPECT_EQ(date, 43840);
}

// as_program runs the write as a whole program run, so the failure to create the file ends the
// process with code 1, and the message must match the whole expected text.
TEST(FamilyFileWriterDeathTest, AFileThatCannotBeCreatedEndsTheProgram) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\n");  // no userdef folder
    ExprPtr f = vector_family("", {"AB"});
    EXPECT_EXIT(testdb::as_program([&] {
            ::dup2(2, 1);  // the message goes to standard output
            write_family_file(*f, "NOWHERE", "d");
        }),
        ::testing::ExitedWithCode(1), "^\n\\*+\nCannot open \\\\qm\\\\userdef\\\\NOWHERE.fam for writing\n$");
    EXPECT_EQ(db.bytes_of("qm/userdef/NOWHERE.fam"), "<absent>");
}

// A 300-byte file-size limit is smaller than the 116 + 20 × 19 = 496 bytes needed. SIGXFSZ is
// ignored so that the write fails with an error instead of a signal. The old file must be
// unchanged afterward, and it must be the only entry in userdef.
TEST(FamilyFileWriterDeathTest, AWriteThatFailsPartWayKeepsTheOldFileAndLeavesNoTemporary) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\nfolder qm\\userdef\n");
    ExprPtr old_family = vector_family("", {"AB"});
    printed([&] { write_family_file(*old_family, "KEEP", "old"); });
    std::string old = db.bytes_of("qm/userdef/KEEP.fam");
    ExprPtr f = vector_family("", {"F01", "F02", "F03", "F04", "F05", "F06", "F07", "F08", "F09", "F10",
                                   "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20"});
    // 116 + 20 x 19 bytes: more than the limit
    EXPECT_FATAL_OUTPUT(std::string(kBanner) + "Error writing \\qm\\userdef\\KEEP.fam, File too large\n",
                        std::signal(SIGXFSZ, SIG_IGN);
                        rlimit limit{300, 300};
                        setrlimit(RLIMIT_FSIZE, &limit);
                        write_family_file(*f, "KEEP", "new"));
    EXPECT_EQ(db.bytes_of("qm/userdef/KEEP.fam"), old);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(db.drive.path("qm/userdef")))
        left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"KEEP.fam"});
}

// When run without as_program, the same failure prints its message and throws ProgramExit back to
// the caller.
TEST(FamilyFileWriter, AFailedWriteUnwindsToTheCaller) {
    OpenDatabase db(std::string(kCalendar) + "table qmf61.dat\n");  // no userdef folder
    ExprPtr f = vector_family("", {"AB"});
    testdb::StdoutCapture out;
    EXPECT_THROW(write_family_file(*f, "NOWHERE", "d"), ProgramExit);
    EXPECT_EQ(out.Text(), std::string(kBanner) + "Cannot open \\qm\\userdef\\NOWHERE.fam for writing\n");
}

}  // namespace
