// The Print and FamPrint reports of [Expression] blocks: the queue that
// collects a statement's items while the parser reduces it, the layouts that
// print them, the report form of numbers and the label placeholders; also
// the matching of family members by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "builtins/run_state.h"
#include "values/expr.h"
#include "values/signals.h"

// One queued item of a Print or FamPrint statement: the value to print (null
// for a line of text) and its label.  A value without a name, and a Name value
// not yet resolved, belong to the item; a named value belongs to symbol_table.
struct PRINT_ITEM {
    EXPR* value = nullptr;
    std::string label;
};

// print_columns := n limited to 1 .. 6, in every branch.
void set_print_columns(int32_t n);

// The column count written after a Print statement's last item: the value of
// its leading digits (2.7 gives 2), saturating instead of overflowing.
int32_t print_column_number(const char* text);

// Takes over the value and the label (a malloc'd text, or null).  While the
// current branch executes, the item goes to the front of print_queue, so items
// queued from the last to the first end up in the order written; otherwise
// both are released.
void queue_print_item(EXPR* value, char* label);

// Prints the queued Print items (identifiers resolved now) and empties the
// queue; nothing while the branch does not execute.
void flush_print_queue();

// Takes over the value and the label.  While the branch executes, the value
// (an identifier resolved now, as a stored symbol) must be a family, else the
// program ends; the item is appended at the end of print_queue.
void queue_fam_print(EXPR* value, char* label);

// Prints the FamPrint table of the queued families and empties the queue;
// nothing while the branch does not execute.
void flush_fam_print_queue();

// Drops whatever a statement abandoned by a syntax error left in the queue.
void discard_fam_print_queue();

// The member of g that matches member k of f by name (exact case): g's member
// k when both share a family id and its name matches, else the first of g's
// members with that name; null when there is none.
const EXPR* find_matching_member(const EXPR& f, int32_t k, const EXPR& g);

// The report form of a number, at most 10 characters.
std::string format_value(float x);

// The label with $Sym, $Des, $Cdate, $Tdate and $Mdate replaced (matched as
// prefixes without regard to case); member may be null (a line of text).
std::string expand_label_placeholders(const std::string& label, const EXPR* member);

// Prints the text as data, each backslash-n pair as a line break; no line
// break is added at the end.
void print_with_newlines(const std::string& text);

// The layouts of single items, used by flush_print_queue.
void print_date_header();
void print_item_with_header(const EXPR* value, const std::string& label);
void print_text_item(const std::string& label);
void print_scalar_item(const EXPR& value, const std::string& label);
void print_signal_item(const EXPR& value, const std::string& label);
void print_vector_item(const EXPR& value, const std::string& label);
void print_scalar_family_item(const EXPR& family, const std::string& label);
void print_signal_family_item(const EXPR& family, const std::string& label);
void print_vector_family_item(const EXPR& family, const std::string& label);
