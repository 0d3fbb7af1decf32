// Temporary stand-ins, removed when the real modules land: the lexer's line
// counter, the signal-file list and the family-definition reader, and the
// print queue's column count.  The declarations match the real headers
// (script/lexer.h, db/signal_file.h, db/fund_family.h); the bodies in
// pending_stubs.cpp only report "not found".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/fund_database.h"

#include "script/lexer.h"

// --- db/signal_file.h
constexpr int32_t SIG_BUY = 0;
constexpr int32_t SIG_SELL = 1;

struct SIG_DAY {
    int32_t day = 0;
    int32_t kind = SIG_BUY;
};

class SignalList {
public:
    int Read(const std::string& name, int flags);
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    int32_t DayAt(int32_t i) const { return entries_.at(static_cast<size_t>(i))->day; }
    int32_t KindAt(int32_t i) const { return entries_.at(static_cast<size_t>(i))->kind; }
    const char* Name() const { return name_; }

private:
    std::vector<std::unique_ptr<SIG_DAY>> entries_;
    char name_[40] = {};
};

// --- db/fund_family.h
constexpr int FAMILY_QUIET_MEMBERS = 1;
constexpr int FAMILY_QUIET_NOT_FOUND = 2;

class FundFamily {
public:
    int Read(FundDatabase& db, const std::string& name, int flags);
    int32_t count() const { return static_cast<int32_t>(members.size()); }
    std::vector<int32_t> members;
};

// --- the print queue (builtins/)
extern int32_t print_columns;
