// The rolling windows of the breadth signals.
#include <gtest/gtest.h>

#include <cmath>

#include "family/breadth_window.h"

namespace {

TEST(BreadthWindow, RingOverwritesTheOldestOnceFull) {
    Window w;
    w.Init(3);
    EXPECT_EQ(w.count, 0);
    for (float x : {1.0f, 2.0f}) w.Push(x);
    EXPECT_EQ(w.count, 2);
    EXPECT_EQ(w.next, 2);
    for (float x : {3.0f, 4.0f}) w.Push(x);
    EXPECT_EQ(w.count, 3);
    EXPECT_EQ(w.next, 1);
    EXPECT_EQ(w.items[0], 4.0f);  // 1 is gone
    EXPECT_EQ(w.items[1], 2.0f);
    EXPECT_EQ(w.items[2], 3.0f);
}

TEST(BreadthWindow, CountAtLeastIsInclusiveAndCountsOnlyHeldItems) {
    Window w;
    w.Init(4);
    EXPECT_EQ(w.CountAtLeast(-1e30f), 0);  // empty: the unused storage does not count
    for (float x : {1.0f, 1.2f, 0.9f}) w.Push(x);
    EXPECT_EQ(w.CountAtLeast(1.0f), 2);
    EXPECT_EQ(w.CountAtLeast(1.2f), 1);
    EXPECT_EQ(w.CountAtLeast(std::nanf("")), 0);
    w.Push(std::nanf(""));  // a value that is not a number is never at least anything
    EXPECT_EQ(w.CountAtLeast(0.0f), 3);
}

TEST(BreadthWindow, StochasticValueSpansMinusToPlusFifty) {
    StochWindow w;
    w.Init(3);
    EXPECT_EQ(w.value, 0.0f);
    w.Push(10.0f);  // one item: 0/0
    EXPECT_TRUE(std::isnan(w.value));
    EXPECT_EQ(w.previous, 0.0f);
    w.Push(10.0f);  // all equal still
    EXPECT_TRUE(std::isnan(w.value));
    w.Push(20.0f);  // the largest
    EXPECT_EQ(w.value, 50.0f);
    EXPECT_TRUE(std::isnan(w.previous));
    w.Push(12.5f);  // items 12.5, 10, 20: a quarter of the way up
    EXPECT_EQ(w.value, -25.0f);
    EXPECT_EQ(w.previous, 50.0f);
    w.Push(5.0f);  // 12.5, 5, 20: the smallest; the first 10 has left
    EXPECT_EQ(w.value, -50.0f);
    w.Push(8.0f);  // 12.5, 5, 8 (20 has left): (8-5)*100/7.5 - 50
    EXPECT_EQ(w.value, -10.0f);
}

TEST(BreadthWindow, StochasticScalesInDoubleAndStoresAFloat) {
    StochWindow w;
    w.Init(10);
    w.Push(0.0f);
    w.Push(3.0f);
    w.Push(1.0f);  // 1*100/3 - 50 in double, then rounded once to float
    EXPECT_EQ(w.value, static_cast<float>(100.0 / 3.0 - 50.0));
}

}  // namespace
