// The Print and FamPrint reports of [Expression] blocks: the queue that
// collects a statement's items while the parser reduces it (its statements,
// which the grammar calls, are in builtins/direct_calls.h), the layouts that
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
