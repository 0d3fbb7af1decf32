// Small vectors for the built-ins' tests: a working history of a chosen
// number of days, vectors from lists of values, and results shown as the
// numbers a price-series file would hold ("%.7g" per day).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/fund_database.h"
#include "values/expr.h"

namespace testvec {

// Sets the working day count for one test and puts it back afterwards.
class VectorTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = fund_db.ndays; fund_db.ndays = days(); }
    void TearDown() override { fund_db.ndays = saved_; }
    virtual int32_t days() const { return 12; }

private:
    int32_t saved_ = 0;
};

// A vector of ndays values whose data start at first_day; values before it
// hold a poison number that no result may show.
inline ExprPtr vec(const std::vector<float>& all, int32_t first_day = 0) {
    ExprPtr e = new_expr(VECTOR);
    for (size_t i = 0; i < e->values.size() && i < all.size(); ++i) e->values[i] = all[i];
    for (int32_t i = 0; i < first_day && i < fund_db.ndays; ++i) e->values[i] = 12345.0f;
    e->first_day = first_day;
    return e;
}

// The same value on every day.
inline ExprPtr flat(float value, int32_t first_day = 0) {
    return vec(std::vector<float>(static_cast<size_t>(fund_db.ndays), value), first_day);
}

inline ExprPtr num(float value) { return new_scalar_expr(value); }

inline std::string g7(float x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(x));
    return buf;
}

// The days with data, from first_day to the last, separated by blanks.
inline std::string shown(const EXPR& v) {
    std::string out;
    for (int32_t i = v.first_day; i < fund_db.ndays; ++i) {
        if (!out.empty()) out += ' ';
        out += g7(v.values[static_cast<size_t>(i)]);
    }
    return out;
}

}  // namespace testvec
