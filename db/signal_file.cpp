/*
 * Reads and writes signal files in the database root's sig folder, turning their dated B and S
 * lines into market-day indices through fund_db, so fund_db must already be open. SignalList::Read
 * checks the quoted 314 description, then keeps only entries that switch kind on a strictly later
 * day. read_signal_mask expands such a list into one 0/1 byte per market day. write_signal_file
 * goes the other way: it walks a Signal value's buy and sell arrays and writes a line at each
 * change of state.
 */
#include "db/signal_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/platform.h"
#include "platform/text_case.h"
// Reaches up into the interpreter's core for the If stack alone: a writer of
// script values does nothing while the current If branch does not execute.
#include "script_core/if_stack.h"
#include "values/expr.h"
#include "values/signals.h"

namespace {

// Ends the program with a message about the file at path.
[[noreturn]] void file_error(const char* format, const std::string& path) { fatal_error(format, path.c_str()); }

// The length test keeps a bare ".sig" from being cut down to an empty name.
bool ends_with_sig(const std::string& name) { return name.size() > 4 && ends_with_nocase(name, ".sig"); }

}  // namespace

std::string signal_file_path(const std::string& name) {
    std::string path = std::string(DATABASE_ROOT) + "\\sig\\" + name;
    // A name with any dot keeps its own extension: "T76" becomes root\sig\T76.sig, while "T76.txt"
    // is used as given.
    if (name.find('.') == std::string::npos) path += ".sig";
    return path;
}

const SIG_DAY& SignalList::checked_entry(int32_t i) const {
    if (i < 0 || i >= Count()) throw std::invalid_argument("signal list index out of range");
    return *entries_[static_cast<size_t>(i)];
}

int SignalList::Read(const std::string& name, int flags) {
    entries_.clear();
    std::string stored = ends_with_sig(name) ? name.substr(0, name.size() - 4) : name;
    // Copies at most 39 characters so the terminator always fits in name_.
    size_t n = stored.size() < sizeof name_ - 1 ? stored.size() : sizeof name_ - 1;
    std::memcpy(name_, stored.data(), n);
    name_[n] = '\0';

    std::string path = signal_file_path(name);
    plat::TextFile file(plat::open_text_read(path));
    if (!file) {
        if (flags & SIG_REPORT_MISSING) {
            std::string why = plat::last_error_text();
            print_error_banner();
            std::printf("Cannot open %s, %s\n", path.c_str(), why.c_str());
        }
        return 1;
    }

    // The description: a double quote, 314, and everything to the next quote.
    const char* bad_description = "Bad description in file %s, it should start with \"314\n";
    const char* early_end = "Unexpected end of file reading %s\n";
    int c;
    do c = plat::text_getc(file.get());
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    if (c == EOF) file_error(early_end, path);
    if (c != '"') file_error(bad_description, path);
    for (char expected : {'3', '1', '4'}) {
        c = plat::text_getc(file.get());
        if (c == EOF) file_error(early_end, path);
        if (c != expected) file_error(bad_description, path);
    }
    // Everything up to the closing quote is skipped, and whatever follows it on that line becomes
    // the first piece read below.
    do c = plat::text_getc(file.get());
    while (c != '"' && c != EOF);
    if (c == EOF) file_error(early_end, path);

    // Data lines, the rest of the description's line first.
    std::string piece;
    while (plat::text_getline(file.get(), piece, plat::TEXT_LINE_PIECE)) {
        const char* line = piece.c_str();
        const char* digit = line;
        while (*digit && !std::isdigit(static_cast<unsigned char>(*digit))) ++digit;
        // Pieces with no digit at all, such as blank lines, are skipped before the B/S letter is
        // checked.
        if (!*digit) continue;
        const char* p = line;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        int32_t kind;
        if (*p == 'b' || *p == 'B') kind = SIG_BUY;
        else if (*p == 's' || *p == 'S') kind = SIG_SELL;
        else file_error("Bad B or S signal in file %s\n", path);
        int32_t date;
        if (!parse_date_in_range(digit, date)) file_error("Bad date in file %s\n", path);
        int32_t day = fund_db.DateToIndex(date);
        // Dates whose index is ndays or more are dropped rather than rejected.
        if (day >= fund_db.ndays) continue;
        // Repeats are dropped: B then B keeps only the first, and a second change on an already
        // used or earlier day is ignored, so kinds alternate and days ascend.
        if (!entries_.empty() && (kind == entries_.back()->kind || day <= entries_.back()->day)) continue;
        entries_.push_back(std::make_unique<SIG_DAY>(SIG_DAY{day, kind}));
    }
    file.reset();

    // An empty list becomes one buy on day 0. A list that starts later gets the opposite kind on
    // day 0, e.g. S on day 40 gives B on day 0, which keeps the kinds alternating.
    if (flags & SIG_FROM_DAY_0) {
        if (entries_.empty())
            entries_.push_back(std::make_unique<SIG_DAY>(SIG_DAY{0, SIG_BUY}));
        else if (entries_.front()->day > 0)
            entries_.insert(entries_.begin(),
                            std::make_unique<SIG_DAY>(SIG_DAY{0, entries_.front()->kind == SIG_BUY ? SIG_SELL : SIG_BUY}));
    }
    return 0;
}

int read_signal_mask(const std::string& name, uint8_t* mask) {
    const int32_t days = fund_db.ndays;
    if (name.empty()) {
        // An empty name means always invested, and the return of 1 still reports that no file was
        // read.
        std::memset(mask, 1, static_cast<size_t>(days));
        return 1;
    }
    SignalList list;
    if (list.Read(name, SIG_REPORT_MISSING | SIG_FROM_DAY_0) != 0) return 1;
    int32_t next = 0;
    uint8_t state = 1;
    for (int32_t day = 0; day < days; ++day) {
        while (next < list.Count() && list.DayAt(next) <= day) state = list.KindAt(next++) == SIG_BUY ? 1 : 0;
        mask[day] = state;
    }
    return 0;
}

void write_signal_file(const EXPR& signal, const std::string& name, const char* description) {
    // Inside an inactive If branch nothing is written or printed.
    if (!if_stack.IsActive()) return;
    std::string path = signal_file_path(name);
    const std::string text = description ? std::string(description) : format_default_description();
    auto lines = [&](plat::AtomicFile& out) {
        out.printf("\"314 %s\"\n", text.c_str());
        const int32_t end = signal_day_count(signal);
        // One line per change of the state walk.
        int32_t state = SIGNAL_STATE_NONE;
        for (int32_t i = 0; i < end; ++i) {
            const int32_t next = signal_walk_step(state, signal.buy[i], signal.sell[i]);
            if (next != state)
                out.printf(next == SIGNAL_STATE_BUY ? "B,%s\n" : "S,%s\n", format_date(fund_db.dates[i]).c_str());
            state = next;
        }
    };
    std::string error;
    if (!plat::write_whole_file(path, plat::AtomicFile::Text, lines, error))
        fatal_error("Cannot open %s, %s\n", path.c_str(), error.c_str());
    std::printf("%s created\n", path.c_str());
}
