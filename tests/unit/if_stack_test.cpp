/*
 * Exercises IfStack, which tracks the nesting of conditional blocks in a script. Push opens a
 * level with its condition, Else switches to the other branch, EndIf closes the level, and
 * IsActive tells whether lines at the current point run. Every test calls Reset before anything
 * else. A level opened inside a skipped branch stays OUTER_SKIPPED whatever its condition, and an
 * Else does not change that. Misuse ends the program with exit code 1: an Else or EndIf with no
 * open level, a second Else, a level still open at CheckClosed, or a fiftieth level. The death
 * tests check this through testdb::as_program.
 */
#include <gtest/gtest.h>

#include "script_core/if_stack.h"
#include "tests/support/exit_capture.h"

namespace {

TEST(IfStack, ResetLeavesTheTopLevelExecuting) {
    IfStack s;
    s.Reset();
    EXPECT_EQ(s.depth(), 0);
    EXPECT_TRUE(s.IsActive());
}

TEST(IfStack, ConditionChoosesTheBranchAndElseSwitchesIt) {
    IfStack s;
    s.Reset();
    s.Push(true);
    EXPECT_TRUE(s.IsActive());
    s.Else();
    EXPECT_FALSE(s.IsActive());
    s.EndIf();
    EXPECT_TRUE(s.IsActive());

    // A false condition leaves the level in CONDITION_FALSE, and Else then makes it active;
    // closing it brings the depth back to 0.
    s.Push(false);
    EXPECT_EQ(s.state(), IfStack::CONDITION_FALSE);
    s.Else();
    EXPECT_TRUE(s.IsActive());
    s.EndIf();
    EXPECT_EQ(s.depth(), 0);
}

TEST(IfStack, LevelsInsideASkippedBranchStaySkippedThroughElse) {
    IfStack s;
    s.Reset();
    s.Push(false);
    s.Push(true);  // whatever its condition
    EXPECT_EQ(s.state(), IfStack::OUTER_SKIPPED);
    // An Else under a skipped outer branch must not wake the inner level, or lines inside a false
    // If would run.
    s.Else();
    EXPECT_EQ(s.state(), IfStack::OUTER_SKIPPED);
    s.Push(false);
    EXPECT_EQ(s.state(), IfStack::OUTER_SKIPPED);
    s.EndIf();
    s.EndIf();
    EXPECT_FALSE(s.IsActive());
    // Once both inner levels close, the outer false level is current again, so its own Else
    // activates it.
    s.Else();
    EXPECT_TRUE(s.IsActive());
    s.EndIf();
    EXPECT_EQ(s.depth(), 0);
}

TEST(IfStack, FortyNineLevelsOpenAndClose) {
    IfStack s;
    s.Reset();
    // 49 is the deepest nesting the stack accepts; the next test shows that a fiftieth Push exits.
    for (int i = 0; i < 49; ++i) s.Push(true);
    EXPECT_EQ(s.depth(), 49);
    EXPECT_TRUE(s.IsActive());
    for (int i = 0; i < 49; ++i) s.EndIf();
    s.CheckClosed();
    EXPECT_EQ(s.depth(), 0);
}

TEST(IfStackDeathTest, FiftiethLevelEndsTheProgram) {
    EXPECT_EXIT(testdb::as_program([&] {
            IfStack s;
            s.Reset();
            // The conditions are false, so the fiftieth level exits by depth alone, whatever its
            // condition.
            for (int i = 0; i < 50; ++i) s.Push(false);
        }),
        testing::ExitedWithCode(1), "");
}

TEST(IfStackDeathTest, MisplacedElseEndIfAndOpenIfEndTheProgram) {
    EXPECT_EXIT(testdb::as_program([&] {
            IfStack s;
            s.Reset();
            s.Else();
        }),
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(testdb::as_program([&] {
            IfStack s;
            s.Reset();
            s.Push(true);
            s.Else();
            // The second Else on the same level is the misuse here; the first one is allowed.
            s.Else();
        }),
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(testdb::as_program([&] {
            IfStack s;
            s.Reset();
            s.EndIf();
        }),
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(testdb::as_program([&] {
            IfStack s;
            s.Reset();
            s.Push(true);
            s.CheckClosed();
        }),
        testing::ExitedWithCode(1), "");
}

}  // namespace
