/*
 * Carries out the statements of an expression block that are not built-in calls: If, Else and
 * EndIf through if_stack, assignment into symbol_table, Delete, WriteFile and the check at the end
 * of the block. Each entry point first asks if_stack whether the current branch executes, and when
 * it does not, it only releases the values it was handed. A value that arrives as a name is
 * resolved by check_arg_type before it is used. Assignment deep-copies the value, releases the
 * original, erases any entry that find_local_symbol reports under the target name and inserts the
 * copy at the front of symbol_table.
 */
#include "script/statements.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/fund_database.h"
#include "db/fund_family.h"
#include "db/qdl_file.h"
#include "db/signal_file.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "script_core/builtin_dispatch.h"
#include "script_core/discard.h"
#include "script_core/if_stack.h"
#include "script_core/run_state.h"
#include "script_core/symbol_table.h"
#include "values/signals.h"

namespace {

// The types an If condition may have; a name given as the condition is resolved against these.
constexpr int32_t IF_MASK = MASK_SCALAR | MASK_VECTOR | MASK_SIGNAL;
// A plain Scalar is absent, so WriteFile rejects a single scalar but accepts a scalar family.
constexpr int32_t WRITE_FILE_MASK =
    MASK_SCALAR_FAMILY | MASK_VECTOR | MASK_VECTOR_FAMILY | MASK_SIGNAL | MASK_SIGNAL_FAMILY;

// A deep copy of one value's payload; name and description start empty.
ExprPtr copy_payload(const EXPR& value) {
    ExprPtr copy;
    switch (value.type) {
        case SCALAR:
            copy = new_scalar_expr(value.value);
            break;
        case VECTOR:
            copy = copy_vector_expr(value);
            copy->set_name("");
            copy->set_description("");
            break;
        case SIGNAL:
            copy = copy_signal(value);
            break;
        default:
            copy = new_expr(value.type);
            copy->value = value.value;
            break;
    }
    return copy;
}

// A family member: a new value of the member's type with its name,
// description and payload.
ExprPtr copy_member(const EXPR& member) {
    // The name that copy_payload cleared is overwritten with the member's own name just below.
    ExprPtr copy = member.type == SIGNAL ? copy_signal(member) : copy_payload(member);
    copy->set_name(member.name);
    copy->set_description(member.description);
    return copy;
}

ExprPtr deep_copy(const EXPR& value) {
    if (!value.is_family()) return copy_payload(value);
    // new_family_like builds the family's shell; the loop stops at the shorter member list, so
    // neither list is indexed past its end.
    ExprPtr family = new_family_like(value);
    for (size_t i = 0; i < value.members.size() && i < family->members.size(); ++i)
        family->members[i] = copy_member(*value.members[i]);
    return family;
}

enum class AssignKind { Whole, BuyOnly, SellOnly };

bool ends_with(const std::string& text, const char* ending) {
    size_t n = std::strlen(ending);
    return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

// Keeps the assigned days of one kind and takes the other kind's days from the
// old signal.
void merge_signal(EXPR& copy, const EXPR& old, AssignKind kind) {
    // The normalized mark is reset because the buy and sell days now come from two different
    // signals.
    copy.normalized = 0;
    // Only BuyOnly and SellOnly reach this point; SellOnly keeps the new sell days and takes buy
    // from the old signal.
    if (kind == AssignKind::BuyOnly)
        copy.sell = old.sell;
    else
        copy.buy = old.buy;
}

// Line breaks in a description would split the description line of the file
// written; they are written as blanks.
std::string one_line(const char* text) {
    // For example, "up\r\ndown" becomes "up  down", with one blank for each break character.
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

}  // namespace

bool condition_is_true(const EXPR& value) {
    switch (value.type) {
        case SCALAR:
            // A missing value counts as false; 0.0 is true and -0.5 is false.
            return value.value != MISSING_VALUE && value.value >= 0.0f;
        case VECTOR: {
            // With ndays 100 the vector is judged at index 99; the result is false for an empty
            // database, a vector that starts after the last day, or a values array shorter than
            // 100.
            int32_t last = fund_db.ndays - 1;
            if (value.first_day >= fund_db.ndays || last < 0) return false;
            if (static_cast<size_t>(last) >= value.values.size()) return false;
            return value.values[static_cast<size_t>(last)] >= 0.0f;
        }
        case SIGNAL: {
            int32_t change_day = 0;
            return last_signal_state(value, &change_day) == SIGNAL_STATE_BUY;
        }
        default:
            return false;
    }
}

void stmt_if(EXPR* value) {
    // value is set to null after each discard, so that held, which has its address, no longer
    // refers to a released value.
    DiscardOnUnwind held{&value};
    if (!if_stack.IsActive()) {
        // Neither resolved nor tested: the whole If is skipped.
        discard_expr(value);
        value = nullptr;
        // Pushing false keeps the matching Else and EndIf paired with this If, even though it is
        // never tested.
        if_stack.Push(false);
        return;
    }
    // check_arg_type may swap a name for the stored value it resolves to, so value can change
    // here.
    if (check_arg_type(value, IF_MASK) != 0) {
        print_error_banner();
        std::printf("Argument to If not a scalar, vector, or signal, line %d\n", line_number);
        std::printf("It is type %s\n", type_name(value->type));
        exit_program(1);
    }
    bool condition = condition_is_true(*value);
    discard_expr(value);
    value = nullptr;
    if_stack.Push(condition);
}

void stmt_else() { if_stack.Else(); }

void stmt_endif() { if_stack.EndIf(); }

void assign_symbol(const char* name, EXPR* value) {
    DiscardOnUnwind held{&value};
    if (!if_stack.IsActive()) {
        discard_expr(value);
        return;
    }
    // The result is ignored because every type is allowed; the call matters only to resolve a
    // name.
    check_arg_type(value, MASK_ALL_TYPES);
    // The copy keeps the stored value independent of the argument, which may itself be a stored
    // symbol reached through a name.
    ExprPtr copy = deep_copy(*value);
    discard_expr(value);
    value = nullptr;

    std::string target = name;
    AssignKind kind = AssignKind::Whole;
    // The length tests keep ".Buy" or ".Sell" alone from being cut to an empty name; "x.Buy"
    // becomes "x" with BuyOnly.
    if (target.size() > 4 && ends_with(target, ".Buy")) {
        kind = AssignKind::BuyOnly;
        target.resize(target.size() - 4);
    } else if (target.size() > 5 && ends_with(target, ".Sell")) {
        kind = AssignKind::SellOnly;
        target.resize(target.size() - 5);
    }
    // The stored name holds at most 40 characters; the lookup uses the same
    // text so that a name is stored once.
    if (target.size() > static_cast<size_t>(EXPR_NAME_MAX)) target.resize(EXPR_NAME_MAX);

    int32_t index = find_local_symbol(target, MASK_ALL_TYPES);
    if (index >= 0) {
        const EXPR& old = *symbol_table[static_cast<size_t>(index)];
        // When the types do not match, or the families have different ids, the copy replaces the
        // old value whole even for ".Buy" or ".Sell".
        if (kind != AssignKind::Whole) {
            if (old.type == SIGNAL && copy->type == SIGNAL) {
                merge_signal(*copy, old, kind);
            } else if (old.type == SIGNAL_FAMILY && copy->type == SIGNAL_FAMILY &&
                       old.family_id == copy->family_id) {
                for (size_t i = 0; i < copy->members.size() && i < old.members.size(); ++i)
                    merge_signal(*copy->members[i], *old.members[i], kind);
            }
        }
        symbol_table.erase(symbol_table.begin() + index);
    }
    copy->set_name(target);
    symbol_table.insert(symbol_table.begin(), std::move(copy));
}

void delete_symbols() {
    if (!if_stack.IsActive()) return;
    // Every name is removed before any value is released; a null entry is passed as an empty name.
    for (EXPR* item : arg_list) remove_symbol(item ? item->name : "");
    for (EXPR* item : arg_list) discard_expr(item);
    arg_list.clear();
}

void builtin_write_file(EXPR* value, const char* name, const char* description) {
    DiscardOnUnwind held{&value};
    if (!if_stack.IsActive()) {
        discard_expr(value);
        return;
    }
    if (check_arg_type(value, WRITE_FILE_MASK) != 0)
        fatal_error("First argument to WriteFile must be a vector, signal, or family, line %d\n", line_number);
    std::string text;
    const char* given = nullptr;
    // A null description is passed on as null; otherwise a one-line copy is passed, and text keeps
    // that copy alive until the write ends.
    if (description) {
        text = one_line(description);
        given = text.c_str();
    }
    switch (value->type) {
        case VECTOR:
            write_qdl_file(*value, name, given);
            break;
        case SIGNAL:
            write_signal_file(*value, name, given);
            break;
        // The default branch handles the three family types that WRITE_FILE_MASK allows.
        default:
            write_family_file(*value, name, given);
            break;
    }
    discard_expr(value);
    value = nullptr;
}

void end_expression_block() {
    if_stack.CheckClosed();
    std::printf("\n\n");
}
