// The release of the values that the parser hands to the operations it
// calls, also when the program ends on the way.
#pragma once

#include <exception>
#include <initializer_list>

#include "values/expr.h"

// Releases a value the parser holds: a temporary or an unresolved name.  A
// named value (a stored symbol, a cached load) belongs elsewhere and stays.
inline void discard_expr(EXPR* value) {
    if (value && (value->type == NAME || value->name[0] == '\0')) free_expr(value);
}

// Holds the variables of the values a function was given: when the scope is
// left by an exception (the program is ending), the values they then hold are
// released with discard_expr.  A function that consumes a value sets its
// variable to null; a value replaced in place (check_arg_type) is released as
// it then stands.
class DiscardOnUnwind {
public:
    DiscardOnUnwind(std::initializer_list<EXPR**> slots) : exceptions_(std::uncaught_exceptions()) {
        for (EXPR** slot : slots)
            if (count_ < 4) slots_[count_++] = slot;
    }
    DiscardOnUnwind(EXPR** slots, int n) : exceptions_(std::uncaught_exceptions()) {
        for (int i = 0; i < n && count_ < 4; ++i) slots_[count_++] = &slots[i];
    }
    DiscardOnUnwind(const DiscardOnUnwind&) = delete;
    DiscardOnUnwind& operator=(const DiscardOnUnwind&) = delete;
    ~DiscardOnUnwind() {
        if (std::uncaught_exceptions() <= exceptions_) return;
        for (int i = 0; i < count_; ++i) {
            discard_expr(*slots_[i]);
            *slots_[i] = nullptr;
        }
    }

private:
    EXPR** slots_[4] = {};
    int count_ = 0;
    int exceptions_;
};
