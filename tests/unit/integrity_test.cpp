#include <gtest/gtest.h>

#include "db/fund_family.h"
#include "tests/unit/family_fixture.h"

namespace {

// Ten market days, 01/06/2020 (serial 43836) to 01/17/2020 (43847).
const char* const kSound = R"(calendar 01/06/2020 10
table qmf61.dat
fund FSELX "name=Select Electronics" code=SEL
prices 10.00 10.10 10.20 10.30 10.40 10.50 10.60 10.70 10.80 10.90
fund AB "name=Ab Growth" code=AB12345X
prices 20*3 20.50*7
table qmf62.dat
fund VFINX "name=Index 500" code=IDX exp=2
prices 50.25
dist 01/10/2020 0.30
)";

std::string stats(int symbols, int dividends) {
    return "first date 43836 (01/06/20)\nlast date 43847 (01/17/20)\nNum days 10\nMax days 10080\nnum symbols " +
           std::to_string(symbols) + "\nNum dividends " + std::to_string(dividends) + "\n\n";
}

std::string pad40(const std::string& name) { return name + std::string(40 - name.size(), ' '); }

// --- What the check tells without building prices ---------------------------

TEST(IntegrityCheck, ABadEndMarkerStopsTheCheckAtOnce) {
    // The record after the bad one would need its prices built; the check never gets there.
    OpenDatabase db(R"(calendar 01/06/2020 10
table qmf61.dat
fund AB "name=Ab Growth" flag=0
prices 10.00 10.10
fund FSELX
prices 10
)");
    int rc = 0;
    std::string out = printed([&] { rc = fund_db.Test(); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "Testing: wait...\nFlag != -99 for AB   \nSymbol AB   \nName " + pad40("Ab Growth") +
                       "\n1st NAV 1000\nlast NAV 1010\n");
}

TEST(IntegrityCheck, FieldsFillingTheirWholeWidthArePrintedWithoutReadingPast) {
    OpenDatabase db(R"(calendar 01/06/2020 10
table qmf61.dat
fund ABCDE "name=A Fund Name Of Forty Characters Exactly!" flag=7 first=-5 last=2147483647
)");
    std::string out = printed([&] { fund_db.Test(); });
    EXPECT_EQ(out, "Testing: wait...\nFlag != -99 for ABCDE\nSymbol ABCDE\n"
                   "Name A Fund Name Of Forty Characters Exactly!\n1st NAV -5\nlast NAV 2147483647\n");
}

TEST(IntegrityCheck, EmptyTablesGiveStatisticsAndTheFamilyFilesOfTheThreeFolders) {
    // qmf62.dat is left out as too old, so its bad record is not tested.
    OpenDatabase db(R"(calendar 01/06/2020 10
table qmf61.dat dividends=4
table qmf62.dat age=11
fund BAD flag=0
family userdef BOTH count=-1
family qmdef BOTH
family qmdef ZERO
family qmdef short size=100
family qmdef EDGE size=116
family qmdesk\sqmdef TRUNC count=2 size=135 -
family qmdesk\sqmdef BLANK -
family userdef USER115 size=115
folder qm\qmdesk\empty
)");
    int rc = 0;
    std::string out = printed([&] { rc = fund_db.Test(); });
    EXPECT_EQ(rc, 0);
    std::string banner = kBanner;
    EXPECT_EQ(out, "Testing: wait...\n" + stats(0, 4) +
                       // qmdef: BOTH is read from userdef, where its count is negative
                       "BOTH\n" + banner + "Error reading file \\qm\\userdef\\BOTH.fam\n" +
                       "EDGE\n"   // exactly a header: a family of no members
                       "ZERO\n" +
                       // qmdesk\sqmdef
                       "BLANK\n" + banner + " not found, referenced in family BLANK\n" + "TRUNC\n" + banner +
                       " not found, referenced in family TRUNC\n" + banner +
                       "Error reading file \\qm\\qmdesk\\sqmdef\\TRUNC.fam\n" +
                       // userdef
                       "BOTH\n" + banner + "Error reading file \\qm\\userdef\\BOTH.fam\n" + "Test complete.\n");
}

TEST(IntegrityCheck, AnAbsentOrEmptyFolderPrintsNothing) {
    OpenDatabase db("calendar 01/06/2020 10\ntable qmf61.dat\nfolder qm\\qmdef\n");
    EXPECT_EQ(printed([] { fund_db.CheckFamilyFolder("qmdef"); }), "");
    EXPECT_EQ(printed([] { fund_db.CheckFamilyFolder("userdef"); }), "");
}

TEST(FamilyListing, AMissingFamilyPrintsOnlyItsReport) {
    OpenDatabase db("calendar 01/06/2020 10\ntable qmf61.dat\nfamily qmdef EMPTY\n");
    EXPECT_EQ(printed([] { fund_db.PrintFamily("NOPE"); }), std::string(kBanner) + "Family NOPE not found\n");
    EXPECT_EQ(printed([] { fund_db.PrintFamily("empty"); }), "");
}

// --- The check and the listing with prices (wait for the price builder) ------

TEST(IntegrityCheck, ASoundDatabasePassesAndNamesItsFamilyFiles) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(std::string(kSound) + R"(family userdef MINE AB VFINX
family qmdef SECTORS FSELX AB
family qmdesk\sqmdef DESK VFINX NOFND
)");
    int rc = 0;
    std::string out = printed([&] { rc = fund_db.Test(); });
    EXPECT_EQ(rc, 0);
    // The statistics come from the newest header, qmf61.dat (first of equal dates), which counts no dividends.
    EXPECT_EQ(out, "Testing: wait...\n" + stats(3, 0) + "SECTORS\nDESK\n" + kBanner +
                       "NOFND not found, referenced in family DESK\nMINE\nTest complete.\n");
    // The loaded fund is the last member of the last family read.
    EXPECT_EQ(std::string(fund_db.record.symbol, 5), "VFINX");
}

TEST(IntegrityCheck, EveryPriceMismatchIsListedAndTheCheckStopsAfterTheRecords) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(R"(calendar 01/06/2020 10
table qmf61.dat
fund FSELX last=1095
prices 10.00 10.10 10.20 10.30 10.40 10.50 10.60 10.70 10.80 10.90
fund AB
prices 20
table qmf62.dat
fund VFINX exp=2 last=1
prices 50.00 50.25
family qmdef SECTORS FSELX
)");
    int rc = 0;
    std::string out = printed([&] { rc = fund_db.Test(); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out,
              "Testing: wait...\n"
              "Error: price change increments + First closing price != Last for FSELX\n1095 1090\n"
              "Error: price change increments + First closing price != Last for VFINX\n1 5025\n");
}

TEST(IntegrityCheck, ABadEndMarkerAfterSoundRecordsStillStopsAtOnce) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(R"(calendar 01/06/2020 10
table qmf61.dat
fund FSELX last=7
prices 10
fund AB flag=-98
prices 20
fund LATER last=9
prices 30
)");
    std::string out = printed([&] { EXPECT_EQ(fund_db.Test(), 1); });
    EXPECT_EQ(out,
              "Testing: wait...\n"
              "Error: price change increments + First closing price != Last for FSELX\n7 1000\n"
              "Flag != -99 for AB   \nSymbol AB   \nName " +
                  pad40("AB Fund") + "\n1st NAV 2000\nlast NAV 2000\n");
}

TEST(FamilyListing, ListsMembersWithNameCodeAndFirstDate) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    OpenDatabase db(std::string(kSound) + "family qmdef PICKS VFINX nofund AB FSELX\n");
    std::string out = printed([] { fund_db.PrintFamily("picks"); });
    EXPECT_EQ(out, "VFINX  " + pad40("Index 500") + "       IDX  01/09/20\n" +  // adjusted until its dividend
                       "   AB  " + pad40("Ab Growth") + "  AB12345X  01/08/20\n" +
                       "FSELX  " + pad40("Select Electronics") + "       SEL  01/06/20\n");
}

TEST(FamilyListing, PellCompatibilityDecidesHowAMoneyMarketFundIsAdjusted) {
    SKIP_UNTIL_PRICES_CAN_BE_BUILT();
    // A money-market fund (first and last units 100) with a distribution dated
    // on a Saturday: accrued, it changes from the first day; reinvested, the
    // distribution is never reached and the fund stays flat.
    OpenDatabase db(R"(calendar 01/06/2020 10
table qmf61.dat
fund CASH "name=Cash Reserves" code=MM
prices 1.00
dist 01/11/2020 0.01
family qmdef CASHFAM CASH
)");
    std::string line = " CASH  " + pad40("Cash Reserves") + "        MM  ";
    fund_db.pell_compatibility = 0;
    EXPECT_EQ(printed([] { fund_db.PrintFamily("CASHFAM"); }), line + "01/06/20\n");
    fund_db.pell_compatibility = 1;
    EXPECT_EQ(printed([] { fund_db.PrintFamily("CASHFAM"); }), line + "09/01/88\n");
    fund_db.pell_compatibility = 0;
}

}  // namespace
