// Frees an argument that a directly called built-in consumes when the
// built-in is done with it, also when it ends the program on the way: a
// temporary or an unresolved name is freed, a named value is left to its
// owner.  The guard watches the place itself, so a name that check_arg_type
// resolves in place is seen as the stored value it became.
#pragma once

#include "values/expr.h"

class ConsumedArg {
public:
    explicit ConsumedArg(EXPR*& place) : place_(place) {}
    ~ConsumedArg() {
        if (place_ && (place_->name[0] == '\0' || place_->type == NAME)) free_expr(place_);
        place_ = nullptr;
    }
    ConsumedArg(const ConsumedArg&) = delete;
    ConsumedArg& operator=(const ConsumedArg&) = delete;

private:
    EXPR*& place_;
};
