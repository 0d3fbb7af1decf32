/*
 * Copies database series into float vectors for the breadth signals, writes their signal files
 * through a plat::AtomicFile opened in text mode, and prints the closing lines of their reports. A
 * signal opens a BreadthSignalFile and writes its description, then its changes in day order.
 * finish_breadth_signal then prints any unchanged-day warning and calls Commit, so a run that ends
 * earlier leaves no committed file.
 */
#include "family/breadth_series.h"

#include <cstdio>
#include <new>

#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/fatal.h"

std::vector<float> load_breadth_series(const char* symbol, int32_t n) {
    std::vector<float> values;
    try {
        // A negative n gives an empty vector instead of a huge size_t, and the copy loop below
        // then runs zero times.
        values.resize(static_cast<size_t>(n > 0 ? n : 0));
    } catch (const std::bad_alloc&) {
        fatal_error("Out of memory\n");
    }
    std::string name = symbol;
    // The values are read from fund_db.adjusted just after this lookup, so the lookup must come
    // first. The returned vector is a copy, so later lookups do not change it.
    if (fund_db.FindSymbol(name) == FUND_NOT_FOUND) fatal_error("%s not found\n", name.c_str());
    // n must not exceed the number of days fund_db.adjusted holds, since nothing here checks the
    // bound.
    for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = fund_db.adjusted[i];
    return values;
}

BreadthSignalFile::BreadthSignalFile(const std::string& name)
    : name_(name), path_(std::string(DATABASE_ROOT) + "\\sig\\" + name + ".sig") {
    if (!file_.open(path_, plat::AtomicFile::Text))
        fatal_error("Cannot open %s, %s\n", path_.c_str(), file_.error().c_str());
}

void BreadthSignalFile::WriteDescription(int32_t last_day) {
    file_.printf("\"314 Brastmoors' %s %s\"\n", name_.c_str(), format_date_short(fund_db.dates[last_day]).c_str());
}

void BreadthSignalFile::WriteChange(char kind, int32_t day) {
    file_.printf("%c,%s\n", kind, format_date(fund_db.dates[day]).c_str());
}

void BreadthSignalFile::Commit() {
    if (!file_.commit()) fatal_error("Cannot open %s, %s\n", path_.c_str(), file_.error().c_str());
}

void finish_breadth_signal(BreadthSignalFile& file, const std::vector<const std::vector<float>*>& watched,
                           int32_t n, int32_t history_days) {
    // Comparing the last two days needs at least two days. For example, with four watched series
    // of which two hold equal values on days n-1 and n-2, the warning reads "2 of the breadth
    // indicators".
    if (n >= 2) {
        int unchanged = 0;
        for (const std::vector<float>* series : watched)
            if ((*series)[static_cast<size_t>(n - 1)] == (*series)[static_cast<size_t>(n - 2)]) ++unchanged;
        if (unchanged >= 2)
            std::printf("\nWarning: %d of the breadth indicators are unchanged from the previous day.\n", unchanged);
    }
    file.Commit();
    // The created line is printed only when no history table was asked for.
    if (history_days == 0) std::printf("%s\\%s\\%s.sig created\n", DATABASE_ROOT, "sig", file.name().c_str());
    std::printf("\n\n");
}
