#include "script_core/symbol_table.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/fund_database.h"
#include "db/fund_family.h"
#include "db/signal_file.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/text_case.h"
#include "script_core/discard.h"
#include "script_core/if_stack.h"
#include "script_core/run_state.h"

std::vector<ExprPtr> symbol_table;
std::vector<EXPR*> arg_list;

namespace {

// Raw results: named after their fund, never in the table, owned here until
// the next block reset.
std::vector<ExprPtr> raw_results;

bool allows(int32_t mask, int32_t type) { return type >= 0 && type < 8 && (mask & (1 << type)) != 0; }

// Enters a value at the front of the table when the flags ask for caching;
// returns the value (owned by the table, or still by the caller).
EXPR* keep(ExprPtr value, int32_t flags) {
    EXPR* raw = value.get();
    if (flags & RESOLVE_STORED)
        symbol_table.insert(symbol_table.begin(), std::move(value));
    else
        value.release();
    return raw;
}

// The first characters of a record's fund name, up to its first NUL.
std::string record_name(size_t limit) {
    const char* name = fund_db.record.name;
    size_t n = 0;
    while (n < limit && n < sizeof fund_db.record.name && name[n] != '\0') ++n;
    return std::string(name, n);
}

// A Vector of the loaded fund's prices (adjusted or raw) for every working day.
ExprPtr loaded_fund_vector(const float* prices) {
    ExprPtr v = new_expr(VECTOR);
    v->first_day = fund_db.DateToIndex(fund_db.record.first_date);
    for (size_t i = 0; i < v->values.size(); ++i) v->values[i] = prices[i];
    return v;
}

// Resolves the base of an X.sig, X.fam or X.qdl name: a local of the base
// name must have the wanted type, else the base is loaded.
EXPR* resolve_with_extension(const std::string& name, const std::string& base, int32_t mask, int32_t wanted,
                             const char* extension_message, EXPR* (*loader)(const std::string&, int32_t)) {
    int32_t k = find_local_symbol(base, mask);
    if (k >= 0) {
        EXPR* local = symbol_table[static_cast<size_t>(k)].get();
        if (local->type != wanted) fatal_error(extension_message, base.c_str(), line_number);
        if (wanted == VECTOR && !(mask & RESOLVE_STORED)) return copy_vector_expr(*local).release();
        return local;
    }
    EXPR* loaded = loader(base, mask);
    if (!loaded) fatal_error("%s not found, line %d\n", name.c_str(), line_number);
    return loaded;
}

}  // namespace

int32_t find_local_symbol(const std::string& name, int32_t mask) {
    for (size_t i = 0; i < symbol_table.size(); ++i) {
        const EXPR& entry = *symbol_table[i];
        if (!equal_nocase(name, entry.name)) continue;
        if (!allows(mask, entry.type))
            fatal_error("Local symbol %s is type %s, the wrong type for the expression on line %d\n", entry.name,
                         type_name(entry.type), line_number);
        return static_cast<int32_t>(i);
    }
    return -1;
}

EXPR* resolve_symbol(const std::string& name, int32_t mask) {
    int32_t k = find_local_symbol(name, mask);
    if (k >= 0) {
        EXPR* local = symbol_table[static_cast<size_t>(k)].get();
        if (local->type == VECTOR && !(mask & RESOLVE_STORED)) return copy_vector_expr(*local).release();
        return local;
    }

    size_t dot = name.find('.');
    if (dot != std::string::npos) {
        std::string extension = name.substr(dot);
        std::string base = name.substr(0, dot);
        if (equal_nocase(extension, ".sig")) {
            if (!allows(mask, SIGNAL))
                fatal_error("%s used where a signal type is not allowed, line %d\n", name.c_str(), line_number);
            return resolve_with_extension(name, base, mask, SIGNAL,
                                          "Local symbol %s with .sig extension is not a signal, line %d\n",
                                          load_signal_expr);
        }
        if (equal_nocase(extension, ".fam")) {
            if (!allows(mask, VECTOR_FAMILY))
                fatal_error("%s used where a vector family type not allowed, line %d\n", name.c_str(), line_number);
            return resolve_with_extension(name, base, mask, VECTOR_FAMILY,
                                          "Local symbol %s with .fam extension is not a vector family, line %d\n",
                                          load_family_expr);
        }
        if (equal_nocase(extension, ".qdl")) {
            if (!allows(mask, VECTOR))
                fatal_error("%s used where a vector type is not allowed, line %d\n", name.c_str(), line_number);
            return resolve_with_extension(name, base, mask, VECTOR,
                                          "Local symbol %s with .qdl extension is not a vector, line %d\n",
                                          load_fund_expr);
        }
    }

    // Each loader gets a fresh copy: the fund lookup upper-cases its argument.
    EXPR* found = nullptr;
    if (allows(mask, VECTOR)) found = load_fund_expr(std::string(name), mask);
    if (!found && allows(mask, SIGNAL)) found = load_signal_expr(std::string(name), mask);
    if (!found && allows(mask, VECTOR_FAMILY)) found = load_family_expr(std::string(name), mask);
    if (!found) fatal_error("%s not found, line %d\n", name.c_str(), line_number);
    return found;
}

EXPR* load_fund_expr(const std::string& name, int32_t flags) {
    std::string symbol = name;
    if (fund_db.FindSymbol(symbol) == FUND_NOT_FOUND) return nullptr;
    ExprPtr v = loaded_fund_vector(fund_db.adjusted);
    v->set_name(symbol);
    v->set_description(record_name(EXPR_DESCRIPTION_MAX));
    return keep(std::move(v), flags);
}

EXPR* load_signal_expr(const std::string& name, int32_t flags) {
    SignalList list;
    if (list.Read(name, 0) != 0) return nullptr;
    ExprPtr s = new_expr(SIGNAL);
    const int32_t days = static_cast<int32_t>(s->buy.size());
    for (int32_t i = 0; i < list.Count(); ++i) {
        int32_t day = list.DayAt(i);
        if (day < 0 || day >= days) continue;
        if (list.KindAt(i) == SIG_BUY)
            s->buy[static_cast<size_t>(day)] = 1;
        else
            s->sell[static_cast<size_t>(day)] = 1;
    }
    s->set_name(list.Name());
    return keep(std::move(s), flags);
}

EXPR* load_family_expr(const std::string& name, int32_t flags) {
    std::string family_name = name;
    if (family_name.size() > 4 && equal_nocase(family_name.substr(family_name.size() - 4), ".fam"))
        family_name.resize(family_name.size() - 4);
    // Members: a copy of a local Vector of the member's name, else the fund's
    // series, not cached.  A plain fund series is taken while the reader has
    // it loaded, so that each member is loaded once.  A name that a local, an
    // extension or the family itself may claim, and every member after it, is
    // resolved by resolve_symbol once the family stands, as if no member had
    // been taken early.
    std::vector<ExprPtr> members;
    std::vector<std::pair<size_t, int32_t>> later;  // member position, fund index
    auto take_member = [&](int32_t index) {
        std::string text = fund_db.SymbolText(index);
        if (later.empty() && text.find('.') == std::string::npos && !equal_nocase(text, family_name) &&
            find_local_symbol(text, MASK_ALL_TYPES) < 0) {
            ExprPtr v = loaded_fund_vector(fund_db.adjusted);
            v->set_name(text);
            v->set_description(record_name(EXPR_DESCRIPTION_MAX));
            members.push_back(std::move(v));
            return;
        }
        later.emplace_back(members.size(), index);
        members.emplace_back();
    };
    FundFamily definition;
    if (definition.Read(fund_db, family_name, FAMILY_QUIET_MEMBERS | FAMILY_QUIET_NOT_FOUND, take_member) != 0)
        return nullptr;

    ExprPtr owned = new_expr(VECTOR_FAMILY);
    owned->set_name(family_name);
    owned->family_id = next_family_id++;
    owned->members = std::move(members);
    EXPR* family = keep(std::move(owned), flags);
    // A caller that does not cache owns the family; hold it until it is whole.
    ExprPtr guard(flags & RESOLVE_STORED ? nullptr : family);
    for (const auto& [position, index] : later)
        family->members[position].reset(resolve_symbol(fund_db.SymbolText(index), MASK_VECTOR));
    guard.release();
    return family;
}

EXPR* builtin_raw(const char* identifier) {
    if (!if_stack.IsActive()) return nullptr;
    std::string symbol = identifier ? identifier : "";
    if (fund_db.FindSymbol(symbol) == FUND_NOT_FOUND)
        fatal_error("Argument to Raw must be a fund symbol or QDL filename, line %d\n", line_number);
    ExprPtr v = loaded_fund_vector(fund_db.raw);
    v->set_name(symbol);
    raw_results.push_back(std::move(v));
    return raw_results.back().get();
}

void push_arg(EXPR* value) {
    if (if_stack.IsActive()) {
        DiscardOnUnwind held{&value};
        arg_list.push_back(value);
        value = nullptr;
        return;
    }
    if (value && (value->name[0] == '\0' || value->type == NAME)) free_expr(value);
}

void discard_arg_list() {
    for (EXPR* item : arg_list)
        if (item && (item->name[0] == '\0' || item->type == NAME)) free_expr(item);
    arg_list.clear();
}

void remove_symbol(const std::string& name) {
    int32_t k = find_local_symbol(name, MASK_ALL_TYPES);
    if (k < 0) {
        size_t dot = name.find('.');
        if (dot == std::string::npos) return;
        std::string extension = name.substr(dot);
        std::string base = name.substr(0, dot);
        if (equal_nocase(extension, ".sig"))
            k = find_local_symbol(base, MASK_SIGNAL);
        else if (equal_nocase(extension, ".qdl"))
            k = find_local_symbol(base, MASK_VECTOR);
        else if (equal_nocase(extension, ".fam"))
            k = find_local_symbol(base, MASK_SCALAR_FAMILY | MASK_VECTOR_FAMILY | MASK_SIGNAL_FAMILY);
        if (k < 0) return;
    }
    symbol_table.erase(symbol_table.begin() + k);
}

void clear_symbol_table() {
    symbol_table.clear();
    raw_results.clear();
}
