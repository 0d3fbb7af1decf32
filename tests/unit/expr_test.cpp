/*
 * Checks the script value model: the two marker floats, the type names, the empty state of new
 * values of each type, the limits on names and descriptions, vector copies, family shells, and the
 * default descriptions built from script_file_name and the local clock. ExprTest fixes
 * fund_db.ndays at 7 so vector and signal sizes are known, and DefaultDescription saves and
 * restores script_file_name.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/entry.h"
#include "db/fund_database.h"
#include "platform/platform.h"
#include "values/expr.h"

namespace {

// memcpy reads the float's bits without a pointer cast, so marker values are compared exactly, bit
// for bit.
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Sets the working day count for values made in a test, and puts it back.
class ExprTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ndays_ = fund_db.ndays;
        fund_db.ndays = 7;
    }
    void TearDown() override { fund_db.ndays = saved_ndays_; }

private:
    int32_t saved_ndays_ = 0;
};

TEST(ExprMarkers, MissingAndFillValues) {
    EXPECT_EQ(bits(MISSING_VALUE), 0xFE951BEEu);
    EXPECT_EQ(bits(FILL_VALUE), 0xFE94F56Au);
    EXPECT_LT(MISSING_VALUE, FILL_VALUE);
}

TEST(ExprMarkers, TypeNames) {
    const char* const expected[] = {"Scalar", "Scalar Family", "Vector", "Vector Family",
                                    "Signal", "Signal Family", "String"};
    // Types 0 through 6 have names; any other number, negative included, gives "Unknown".
    for (int t = 0; t <= 6; ++t) EXPECT_STREQ(type_name(t), expected[t]) << t;
    for (int t : {7, 8, 255, -1}) EXPECT_STREQ(type_name(t), "Unknown") << t;
}

TEST_F(ExprTest, NewValuesStartEmpty) {
    ExprPtr s = new_expr(SCALAR);
    EXPECT_EQ(s->type, SCALAR);
    // Compared by bits, so the check holds whatever the marker's float value.
    EXPECT_EQ(bits(s->value), bits(MISSING_VALUE));
    EXPECT_STREQ(s->name, "");
    EXPECT_STREQ(s->description, "");

    ExprPtr v = new_expr(VECTOR);
    EXPECT_EQ(v->first_day, 7);  // no data
    EXPECT_EQ(v->values.size(), 7u);

    ExprPtr g = new_expr(SIGNAL);
    EXPECT_EQ(g->normalized, 0);
    ASSERT_EQ(g->buy.size(), 7u);
    ASSERT_EQ(g->sell.size(), 7u);
    // The OR is zero only when both marks are zero, so one check per day covers both arrays.
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(g->buy[i] | g->sell[i], 0) << i;

    for (int32_t t : {SCALAR_FAMILY, VECTOR_FAMILY, SIGNAL_FAMILY}) {
        ExprPtr f = new_expr(t);
        EXPECT_TRUE(f->is_family());
        EXPECT_EQ(f->count(), 0);
    }
    EXPECT_EQ(new_scalar_expr(2.5f)->value, 2.5f);
}

TEST_F(ExprTest, NamesAndDescriptionsAreCutToTheirLimits) {
    const std::string long45(45, 'n');
    ExprPtr n = new_name_expr(long45);
    EXPECT_EQ(n->type, NAME);
    // Names keep their first 40 characters: 45 are cut to 40, and exactly 40 stay whole.
    EXPECT_EQ(std::string(n->name), long45.substr(0, 40));
    EXPECT_EQ(std::string(new_name_expr(std::string(40, 'x'))->name), std::string(40, 'x'));

    ExprPtr v = new_expr(VECTOR);
    v->set_description(std::string(31, 'd'));
    EXPECT_EQ(std::string(v->description), std::string(31, 'd'));
    v->set_description(std::string(50, 'e'));
    // Descriptions stop at 31 characters, so 50 'e' keep 31 and replace the earlier text.
    EXPECT_EQ(std::string(v->description), std::string(31, 'e'));
}

TEST_F(ExprTest, CopyOfAVectorKeepsItsDaysNameAndDescription) {
    ExprPtr v = new_expr(VECTOR);
    for (size_t i = 0; i < 7; ++i) v->values[i] = static_cast<float>(i) + 0.5f;
    v->first_day = 2;
    v->set_name(std::string(40, 'N'));
    v->set_description(std::string(31, 'D'));
    ExprPtr c = copy_vector_expr(*v);
    EXPECT_EQ(c->type, VECTOR);
    EXPECT_EQ(c->first_day, 2);
    EXPECT_EQ(c->values, v->values);
    // Different data pointers show the copy owns its values instead of sharing the original's.
    EXPECT_NE(c->values.data(), v->values.data());
    EXPECT_EQ(std::string(c->name), std::string(40, 'N'));
    EXPECT_EQ(std::string(c->description), std::string(31, 'D'));
}

TEST_F(ExprTest, FamilyLikeKeepsTypeIdAndCount) {
    ExprPtr fam = new_expr(VECTOR_FAMILY);
    fam->family_id = 5;
    fam->set_name("Fam");
    for (const char* m : {"AAA", "BBB", "CCC"}) {
        ExprPtr member = new_expr(VECTOR);
        member->set_name(m);
        fam->members.push_back(std::move(member));
    }
    ExprPtr like = new_family_like(*fam);
    EXPECT_EQ(like->type, VECTOR_FAMILY);
    EXPECT_EQ(like->family_id, 5);
    EXPECT_EQ(like->count(), 3);
    EXPECT_STREQ(like->name, "");
    // new_family_like gives the same type, id and member count, but an empty name and a null
    // pointer in every member slot.
    for (const ExprPtr& m : like->members) EXPECT_EQ(m, nullptr);

    // Releasing a family through a plain pointer releases its members too (the
    // sanitizer build reports any leak).
    free_expr(fam.release());
    // free_expr of a null pointer must do nothing.
    free_expr(nullptr);
}

class DefaultDescription : public testing::Test {
protected:
    // script_file_name is a global the descriptions read, so it is put back for the tests that
    // follow.
    void SetUp() override { saved_ = script_file_name; }
    void TearDown() override { script_file_name = saved_; }

private:
    const char* saved_ = nullptr;
};

TEST_F(DefaultDescription, QuotesTheScriptAndTheLocalTime) {
    script_file_name = "a.scr";
    // The clock may tick between the two calls: accept the time of either side.
    std::string before = plat::local_date_time_text();
    std::string text = format_default_description();
    std::string after = plat::local_date_time_text();
    EXPECT_TRUE(text == "Ostrel a.scr " + before || text == "Ostrel a.scr " + after) << text;
    // The local time text is 24 characters, as in "Fri Dec  4 10:05:03 2026", and carries no
    // newline into the description.
    EXPECT_EQ(before.size(), 24u);
    EXPECT_EQ(text.find('\n'), std::string::npos);

    int month, day, year;
    plat::local_date(month, day, year);
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", month, day, year);
    // The dated form is the script name and a zero-padded mm/dd/yyyy date, built here from
    // plat::local_date.
    EXPECT_EQ(format_dated_description(), std::string("Ostrel a.scr ") + date);
}

TEST_F(DefaultDescription, LongScriptPathIsKeptWhole) {
    const std::string path = "\\work\\" + std::string(150, 's') + ".scr";
    script_file_name = path.c_str();
    std::string text = format_dated_description();
    EXPECT_EQ(text.substr(0, 7 + path.size()), "Ostrel " + path);
    // 7 counts "Ostrel ", 11 a space and the 10-character date; the timed form adds a space and 24
    // characters, hence 25.
    EXPECT_EQ(text.size(), 7 + path.size() + 11);
    EXPECT_EQ(format_default_description().size(), 7 + path.size() + 25);
}

// Run by its own test under a frozen clock (4 December 2026, 10:05:03 UTC).
TEST_F(DefaultDescription, FixedClock) {
    // The expected texts hold only under the frozen clock, so the test is skipped without
    // OSTREL_FIXED_CLOCK.
    if (!std::getenv("OSTREL_FIXED_CLOCK")) GTEST_SKIP() << "needs the frozen clock";
    script_file_name = "a.scr";
    EXPECT_EQ(format_default_description(), "Ostrel a.scr Fri Dec  4 10:05:03 2026");
    EXPECT_EQ(format_dated_description(), "Ostrel a.scr 12/04/2026");
}

}  // namespace
