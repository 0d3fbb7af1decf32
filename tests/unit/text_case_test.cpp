/*
 * Checks that the case helpers fold ASCII letters only, leaving other bytes such as 0xE9 as they
 * are in comparisons and when upper-casing.
 */
#include "platform/text_case.h"

#include <gtest/gtest.h>

TEST(TextCase, NamesCompareWithoutRegardToAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // '[' and '{' differ by the same bit as a letter's two cases; they must still compare unequal.
    for (const Case& c : {Case{"fidsx", "FIDSX", true}, Case{".Sig", ".sig", true}, Case{"", "", true},
                          Case{"abc", "abcd", false}, Case{"a[", "A{", false}, Case{"\xe9", "\xc9", false}})
        EXPECT_EQ(equal_nocase(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
}

TEST(TextCase, PrefixesSuffixesAndUpperCase) {
    EXPECT_TRUE(starts_with_nocase("SymBOL", "sym"));
    EXPECT_FALSE(starts_with_nocase("Sy", "Sym"));
    EXPECT_TRUE(ends_with_nocase("T2.SIG", ".sig"));
    EXPECT_FALSE(ends_with_nocase("sig", ".sig"));
    std::string name = "vfinx.qdl_\xe9";
    upper_case(name);
    EXPECT_EQ(name, "VFINX.QDL_\xe9");
}
