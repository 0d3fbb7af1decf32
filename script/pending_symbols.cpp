// TEMPORARY stand-ins for the symbol table; see pending_symbols.h.
#include "script/pending_symbols.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/console.h"
#include "app/seam.h"
#include "db/fund_database.h"
#include "script/if_stack.h"
#include "script/lexer.h"

// Every named value is owned here. Lookups scan the entries in insertion order, so the first entry
// with a matching name is the one found.
std::vector<ExprPtr> symbol_table;
std::vector<EXPR*> arg_list;

namespace {

// The comparison ignores case through std::toupper and requires equal lengths. For example, "Abc"
// matches "aBC" but not "Ab" or "Abcd".
bool same_name(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

void release(EXPR* value) {
    // Only a NAME, or a value with an empty name, is freed. resolve_symbol can return the table's
    // own entry, which has a name, and that entry stays in the table.
    if (value && (value->type == NAME || value->name[0] == '\0')) free_expr(value);
}

}  // namespace

int32_t find_local_symbol(const std::string& name, int32_t mask) {
    for (size_t i = 0; i < symbol_table.size(); ++i) {
        const EXPR& entry = *symbol_table[i];
        if (!same_name(name, entry.name)) continue;
        // The mask holds one bit per type, as 1 << type. A matching name of the wrong type ends
        // the program with exit code 1 instead of trying later entries.
        if ((mask & (1 << entry.type)) == 0) {
            print_error_banner();
            std::printf("Local symbol %s is type %s, the wrong type for the expression on line %d\n", entry.name,
                        type_name(entry.type), line_number);
            std::exit(1);
        }
        return static_cast<int32_t>(i);
    }
    return -1;
}

EXPR* resolve_symbol(const std::string& name, int32_t mask) {
    // Only the low eight bits are type bits, so RESOLVE_STORED is masked off before the lookup. A
    // vector is copied unless RESOLVE_STORED is set; every other type is returned as stored.
    int32_t i = find_local_symbol(name, mask & 0xFF);
    if (i < 0) not_available_yet("Resolving funds and files");
    EXPR* stored = symbol_table[static_cast<size_t>(i)].get();
    if (stored->type == VECTOR && (mask & RESOLVE_STORED) == 0) return copy_vector_expr(*stored).release();
    return stored;
}

EXPR* builtin_raw(const char*) {
    if (!if_stack.IsActive()) return nullptr;
    not_available_yet("Raw");
}

void push_arg(EXPR* value) {
    if (if_stack.IsActive())
        arg_list.push_back(value);
    else
        release(value);
}

void discard_arg_list() {
    for (EXPR* item : arg_list) release(item);
    arg_list.clear();
}

void remove_symbol(const std::string& name) {
    int32_t i = find_local_symbol(name, MASK_ALL_TYPES);
    if (i >= 0) symbol_table.erase(symbol_table.begin() + i);
}

void reset_expression_state() {
    symbol_table.clear();
    fund_db.pell_compatibility = 1;
    next_family_id = 1;
    if_stack.Reset();
}

int32_t check_arg_type(EXPR*& place, int32_t mask) {
    if (place->type == NAME) {
        // RESOLVE_STORED makes the place take the table's own entry, not a copy, and the NAME
        // value itself is then freed. A type outside 0 up to NAME-1 always yields 1.
        EXPR* resolved = resolve_symbol(place->name, mask | RESOLVE_STORED);
        free_expr(place);
        place = resolved;
        return 0;
    }
    return place->type >= 0 && place->type < NAME && (mask & (1 << place->type)) != 0 ? 0 : 1;
}
