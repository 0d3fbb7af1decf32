/*
 * Collects the items of one Print or FamPrint statement in print_queue and, when the statement is
 * flushed, prints them and frees what the queue owns. queue_print_item puts each item at the front
 * and queue_fam_print puts it at the back; both take ownership of temporaries and unresolved
 * Names, and both drop the item while the if-stack is inactive. flush_print_queue resolves Names,
 * then prints a single item under its own header, or several items under one shared header.
 * flush_fam_print_queue prints one row per member of the first family, with the same-named member
 * of each other family in the columns beside it. The remaining functions are layout helpers used
 * by both paths: number formatting, label placeholders, backslash-n line breaks and the market-day
 * header.
 */
#include "builtins/print_queue.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "builtins/direct_calls.h"
#include "db/dates.h"
#include "db/fund_database.h"
#include "platform/fatal.h"
#include "platform/platform.h"
#include "platform/text_case.h"
#include "script_core/builtin_dispatch.h"
#include "script_core/discard.h"
#include "script_core/if_stack.h"
#include "script_core/run_state.h"
#include "script_core/symbol_table.h"

// Print items are inserted at the front, so they are printed in the reverse of their queuing
// order. FamPrint items are appended, so they keep their order, and the first one supplies the
// rows.
std::vector<std::unique_ptr<PRINT_ITEM>> print_queue;
// Five columns until set_print_columns changes it; label_width() depends on this value.
int32_t print_columns = 5;

namespace {

// A vector row is a label of LINE_WIDTH - 10 * print_columns characters followed by 10-character
// cells. For example, 5 columns leave a 29-character label and 6 columns leave 19.
constexpr int32_t LINE_WIDTH = 79;
// A FamPrint column is 10 wide, or 12 for a signal family, so at most seven 10-wide columns fit
// under this cap. The label margin, 79 minus the columns' total, is capped at 37.
constexpr int32_t FAM_PRINT_MAX_WIDTH = 74;
constexpr int32_t FAM_PRINT_MAX_MARGIN = 37;

// The text right-aligned in width characters; a longer text whole.  Padding
// is done here rather than with a computed "%*s", which also covers width 0.
std::string right_align(const std::string& text, int32_t width) {
    // A width of 0 or less, or a text already that long, returns the text unchanged, so the result
    // is never shorter than the input.
    if (width <= 0 || static_cast<int32_t>(text.size()) >= width) return text;
    return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

std::string cut(const std::string& text, int32_t length) {
    // A length of 0 or less gives an empty string, so callers may pass a negative margin - 5.
    if (length <= 0) return std::string();
    return text.size() > static_cast<size_t>(length) ? text.substr(0, static_cast<size_t>(length)) : text;
}

void print_text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_blanks(int32_t count) {
    for (int32_t i = 0; i < count; ++i) std::putchar(' ');
}

// Width of the label part of a vector row and of the date header's margin.
int32_t label_width() { return LINE_WIDTH - 10 * print_columns; }

// mm/dd/yy of a market day; empty for a day outside the calendar.
std::string market_day_text(int32_t day) {
    if (day < 0 || day >= fund_db.ndays) return std::string();
    return format_date_short(fund_db.dates[day]);
}

// The vector's value on a day, "----" when it has no data there.
std::string vector_day_text(const EXPR& v, int32_t day) {
    // Checks the values array's size as well as first_day, so a day past the computed history
    // prints "----" instead of reading out of bounds.
    if (day < 0 || day < v.first_day || static_cast<size_t>(day) >= v.values.size()) return "----";
    return format_value(v.values[static_cast<size_t>(day)]);
}

bool prefix_matches(const std::string& text, size_t at, const char* word) {
    return starts_with_nocase(std::string_view(text).substr(at), word);
}

// A value the queue owns: a temporary or a Name not resolved.
bool owned_by_queue(const EXPR* value) { return value && (value->type == NAME || value->name[0] == '\0'); }

void release_item(PRINT_ITEM& item) {
    if (owned_by_queue(item.value)) free_expr(item.value);
    item.value = nullptr;
}

void release_queue() {
    for (auto& item : print_queue) release_item(*item);
    print_queue.clear();
}

// The label's text; the label is freed also when the copy cannot be made.
std::string take_label(char* label) {
    std::unique_ptr<char, decltype(&std::free)> owned(label, &std::free);
    return label ? std::string(label) : std::string();
}

bool is_vector_kind(const EXPR* value) { return value && (value->type == VECTOR || value->type == VECTOR_FAMILY); }

// One item without a heading of its own.
void print_value_item(const EXPR* value, const std::string& label) {
    if (!value) {
        print_text_item(label);
        return;
    }
    switch (value->type) {
        case SCALAR: print_scalar_item(*value, label); break;
        case VECTOR: print_vector_item(*value, label); break;
        case SIGNAL: print_signal_item(*value, label); break;
        case SCALAR_FAMILY: print_scalar_family_item(*value, label); break;
        case VECTOR_FAMILY: print_vector_family_item(*value, label); break;
        case SIGNAL_FAMILY: print_signal_family_item(*value, label); break;
        default:
            // A string has no printed form of its own: its label alone.
            print_text_item(label);
            break;
    }
}

// The cell of one FamPrint column for the matching member (null: none).
void print_fam_cell(const EXPR* member, bool signal_column) {
    if (!member) {
        // These widths (12 for a signal column, 10 otherwise) match the 12 and 10 that
        // flush_fam_print_queue adds up, so the cells stay under their headings.
        std::printf(signal_column ? "%12s" : "%10s", "----");
        return;
    }
    switch (member->type) {
        case SCALAR:
            std::printf("%10s", format_value(member->value).c_str());
            break;
        case VECTOR:
            // A vector shows only the last market day's value.
            std::printf("%10s", vector_day_text(*member, fund_db.ndays - 1).c_str());
            break;
        case SIGNAL: {
            int32_t day = 0;
            int32_t state = last_signal_state(*member, &day);
            if (state == SIGNAL_STATE_BUY)
                std::printf("  B,%8s", market_day_text(day).c_str());
            else if (state == SIGNAL_STATE_SELL)
                std::printf("  S,%8s", market_day_text(day).c_str());
            else
                std::printf("%12s", "none");
            break;
        }
        default:
            std::printf(signal_column ? "%12s" : "%10s", "----");
            break;
    }
}

}  // namespace

// Clamps to 1..6; for example, 0 gives 1 and 9 gives 6.
void set_print_columns(int32_t n) { print_columns = n > 6 ? 6 : (n < 1 ? 1 : n); }

// Skips leading blanks and tabs, reads an optional sign, then reads digits up to the first
// non-digit. For example, " -12x" gives -12. A null text or a text with no digits gives 0.
int32_t print_column_number(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Saturates at every digit, so the int64 never overflows and the negated result always
        // fits in int32.
        if (n > INT32_MAX) n = INT32_MAX;
    }
    return static_cast<int32_t>(negative ? -n : n);
}

void queue_print_item(EXPR* value, char* label) {
    // held is given value's address. Each normal return sets value to null once the value has been
    // freed or has moved into the queue.
    DiscardOnUnwind held{&value};
    std::string text = take_label(label);
    // Inside an inactive branch, nothing is queued; a value the queue would have owned is freed
    // here.
    if (!if_stack.IsActive()) {
        if (owned_by_queue(value)) free_expr(value);
        value = nullptr;
        return;
    }
    auto item = std::make_unique<PRINT_ITEM>();
    item->label = std::move(text);
    // Inserting at the front reverses the order of the calls: the last item queued is printed
    // first.
    print_queue.insert(print_queue.begin(), std::move(item));
    // The queue owns the value once the item stands in it.
    print_queue.front()->value = value;
    value = nullptr;
}

void flush_print_queue() {
    if (!if_stack.IsActive()) return;
    if (print_queue.empty()) return;

    bool has_vector = false;
    for (auto& item : print_queue) {
        if (item->value && item->value->type == NAME) {
            // A Name is looked up only at flush time. The Name expression is freed, and the lookup
            // result, which may be null, takes its place; a null value prints as its label alone.
            EXPR* resolved = resolve_symbol(item->value->name, MASK_ALL_TYPES | RESOLVE_STORED);
            free_expr(item->value);
            item->value = resolved;
        }
        if (is_vector_kind(item->value)) has_vector = true;
    }

    // A single item gets its own header. Several items share one header, and it is the date header
    // if any of them is a vector or a vector family.
    if (print_queue.size() == 1) {
        print_item_with_header(print_queue[0]->value, print_queue[0]->label);
    } else {
        if (has_vector)
            print_date_header();
        else
            std::printf("\n");
        for (auto& item : print_queue) print_value_item(item->value, item->label);
    }
    release_queue();
}

void queue_fam_print(EXPR* value, char* label) {
    DiscardOnUnwind held{&value};
    std::string text = take_label(label);
    if (!if_stack.IsActive()) {
        if (owned_by_queue(value)) free_expr(value);
        value = nullptr;
        return;
    }
    // A non-zero result from check_arg_type means the value is not one of the three family types.
    if (check_arg_type(value, MASK_SCALAR_FAMILY | MASK_VECTOR_FAMILY | MASK_SIGNAL_FAMILY) != 0)
        fatal_error("Argument to FamPrint must be family type, line %d\n", line_number);
    auto item = std::make_unique<PRINT_ITEM>();
    item->label = std::move(text);
    print_queue.push_back(std::move(item));
    print_queue.back()->value = value;
    value = nullptr;
}

void flush_fam_print_queue() {
    if (!if_stack.IsActive()) return;
    // With nothing to print, or with no first family to supply rows, the queue is still released
    // so that no items carry over.
    if (print_queue.empty() || !print_queue[0]->value) {
        release_queue();
        return;
    }

    int32_t total = 0;
    // For example, two signal families and one vector family total 12 + 12 + 10 = 34, so the
    // margin is 79 - 34 = 45, capped at 37.
    for (auto& item : print_queue) total += item->value && item->value->type == SIGNAL_FAMILY ? 12 : 10;
    if (total > FAM_PRINT_MAX_WIDTH) fatal_error("Too many FamPrint columns, line %d\n", line_number);
    int32_t margin = LINE_WIDTH - total;
    if (margin > FAM_PRINT_MAX_MARGIN) margin = FAM_PRINT_MAX_MARGIN;

    // Labels are printed as written: no placeholders, no line breaks.
    std::printf("\n");
    print_blanks(margin);
    for (auto& item : print_queue) {
        if (item->value && item->value->type == SIGNAL_FAMILY)
            std::printf("  %10s", cut(item->label, 10).c_str());
        else
            std::printf("  %8s", cut(item->label, 8).c_str());
    }
    std::printf("\n");
    print_blanks(margin);
    for (auto& item : print_queue) {
        if (item->value && item->value->type == SIGNAL_FAMILY)
            std::printf("  %10s", "----------");
        else
            std::printf("  %8s", "--------");
    }
    std::printf("\n");

    // Each member of the first family gives one row. Null members are skipped, and so produce no
    // row at all.
    const EXPR& rows = *print_queue[0]->value;
    for (int32_t k = 0; k < rows.count(); ++k) {
        const EXPR* member = rows.members[static_cast<size_t>(k)].get();
        if (!member) continue;
        // The description field is margin - 5 wide after the name and a blank,
        // so the cut to the margin drops its last character.
        std::string row = right_align(member->name, 5) + " " +
                          right_align(cut(member->description, margin - 5), margin - 5);
        print_text(cut(row, margin));
        for (size_t c = 0; c < print_queue.size(); ++c) {
            const EXPR* family = print_queue[c]->value;
            const bool signal_column = family && family->type == SIGNAL_FAMILY;
            // Column 0 is the row's own member; every other column is looked up by name in its
            // family.
            const EXPR* match = c == 0 ? member : (family ? find_matching_member(rows, k, *family) : nullptr);
            print_fam_cell(match, signal_column);
        }
        std::printf("\n");
    }
    release_queue();
}

void discard_fam_print_queue() { release_queue(); }

// The same index is tried first, when both families share a family id, which avoids a scan.
// Otherwise the lookup scans g, and with duplicate names the first one wins.
const EXPR* find_matching_member(const EXPR& f, int32_t k, const EXPR& g) {
    if (k < 0 || k >= f.count() || !f.members[static_cast<size_t>(k)]) return nullptr;
    const char* name = f.members[static_cast<size_t>(k)]->name;
    if (f.family_id == g.family_id && k < g.count()) {
        const EXPR* same = g.members[static_cast<size_t>(k)].get();
        if (same && std::strcmp(same->name, name) == 0) return same;
    }
    for (const ExprPtr& m : g.members)
        if (m && std::strcmp(m->name, name) == 0) return m.get();
    return nullptr;
}

std::string format_value(float x) {
    char text[64];
    // Checked before formatting, so the sentinel value prints as "----" and never as a number.
    if (x == MISSING_VALUE) return "----";
    if (std::isinf(x)) {
        std::snprintf(text, sizeof text, "%g", static_cast<double>(x));
        return text;
    }
    std::snprintf(text, sizeof text, "%9.2f", static_cast<double>(x));
    // %9.2f is used whenever it fits in 9 characters. For example, 1234567.5 gives "1234567.50"
    // (10 characters) and so falls back to "1.235e+06"; 12345678901 uses %0.2e and gives
    // "1.23e+10".
    if (std::strlen(text) <= 9) return text;
    if (std::fabs(static_cast<double>(x)) < 1e10)
        std::snprintf(text, sizeof text, "%.3e", static_cast<double>(x));
    else
        std::snprintf(text, sizeof text, "%0.2e", static_cast<double>(x));
    return text;
}

std::string expand_label_placeholders(const std::string& label, const EXPR* member) {
    std::string out;
    out.reserve(label.size());
    for (size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '$') {
            out += label[i];
            continue;
        }
        const size_t at = i + 1;
        // Only the placeholder's letters are consumed, so "$Symbol" becomes the right-aligned name
        // followed by "bol". A '$' that begins no placeholder is copied as it is.
        if (prefix_matches(label, at, "Sym")) {
            out += right_align(member ? member->name : "", 5);
            // Adding 3 here, together with the loop's ++i, steps past '$' and the 3 letters.
            i += 3;
        } else if (prefix_matches(label, at, "Des")) {
            if (member) out += member->description;
            i += 3;
        } else if (prefix_matches(label, at, "Cdate")) {
            int month = 0, day = 0, year = 0;
            plat::local_date(month, day, year);
            char text[32];
            std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
            out += text;
            i += 5;
        } else if (prefix_matches(label, at, "Tdate")) {
            std::string now = plat::local_date_time_text();
            while (!now.empty() && (now.back() == '\n' || now.back() == '\r')) now.pop_back();
            out += now;
            i += 5;
        } else if (prefix_matches(label, at, "Mdate")) {
            out += market_day_text(fund_db.ndays - 1);
            i += 5;
        } else {
            out += '$';
        }
    }
    return out;
}

void print_with_newlines(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the two-character sequence backslash-n breaks the line; a lone backslash at the end
        // is printed as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            std::putchar('\n');
            ++i;
        } else {
            std::putchar(static_cast<unsigned char>(text[i]));
        }
    }
}

void print_date_header() {
    const int32_t width = label_width();
    std::printf("\n");
    print_blanks(width);
    // Only the market days that exist: a history shorter than the columns
    // leaves the header's last places empty.
    for (int32_t i = 1; i <= print_columns && fund_db.ndays - i >= 0; ++i)
        std::printf("  %s", market_day_text(fund_db.ndays - i).c_str());
    std::printf("\n");
    print_blanks(width);
    // The dash row always spans print_columns, even when there are fewer dates above it.
    for (int32_t i = 0; i < print_columns; ++i) std::printf("  %8s", "--------");
    std::printf("\n");
}

void print_item_with_header(const EXPR* value, const std::string& label) {
    if (is_vector_kind(value))
        print_date_header();
    else
        std::printf("\n");
    print_value_item(value, label);
}

void print_text_item(const std::string& label) {
    print_with_newlines(expand_label_placeholders(label, nullptr));
    std::printf("\n");
}

void print_scalar_item(const EXPR& value, const std::string& label) {
    print_with_newlines(expand_label_placeholders(label, &value));
    std::printf("%10s\n", format_value(value.value).c_str());
}

void print_signal_item(const EXPR& value, const std::string& label) {
    print_with_newlines(expand_label_placeholders(label, &value));
    int32_t day = 0;
    int32_t state = last_signal_state(value, &day);
    if (state == SIGNAL_STATE_BUY)
        std::printf("   (Buy, %s)\n", market_day_text(day).c_str());
    else if (state == SIGNAL_STATE_SELL)
        std::printf("  (Sell, %s)\n", market_day_text(day).c_str());
    else
        std::printf("  (None)\n");
}

void print_vector_item(const EXPR& value, const std::string& label) {
    const int32_t width = label_width();
    static const std::string line_break = "\\n";

    // The label is split at the literal two characters backslash-n. Only the first segment shares
    // the row with the values; each later segment is cut and right-aligned to the label width on a
    // line of its own.
    size_t split = label.find(line_break);
    std::string first = split == std::string::npos ? label : label.substr(0, split);
    std::optional<std::string> rest;
    if (split != std::string::npos) rest = label.substr(split + line_break.size());

    print_text(right_align(cut(expand_label_placeholders(first, &value), width), width));
    for (int32_t i = 0; i < print_columns; ++i)
        std::printf("%10s", vector_day_text(value, fund_db.ndays - 1 - i).c_str());
    std::printf("\n");

    while (rest) {
        split = rest->find(line_break);
        std::string segment = split == std::string::npos ? *rest : rest->substr(0, split);
        if (split == std::string::npos)
            rest.reset();
        else
            rest = rest->substr(split + line_break.size());
        print_text(right_align(cut(expand_label_placeholders(segment, &value), width), width));
        std::printf("\n");
    }
}

void print_scalar_family_item(const EXPR& family, const std::string& label) {
    // Each non-null member is printed with the same label, so a $Sym or $Des in it expands
    // differently for each member.
    for (const ExprPtr& m : family.members)
        if (m) print_scalar_item(*m, label);
}

void print_signal_family_item(const EXPR& family, const std::string& label) {
    for (const ExprPtr& m : family.members)
        if (m) print_signal_item(*m, label);
}

void print_vector_family_item(const EXPR& family, const std::string& label) {
    for (const ExprPtr& m : family.members)
        if (m) print_vector_item(*m, label);
}
