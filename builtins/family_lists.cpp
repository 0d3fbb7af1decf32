// Family(list) and Avg(list): a family of the Scalars or the Vectors of the
// one shared argument list, and the average of such a family.
#include <cstdio>
#include <vector>

#include "builtins/builtin_handlers.h"
#include "builtins/direct_calls.h"
#include "builtins/family_builtins.h"
#include "platform/fatal.h"
#include "script_core/if_stack.h"
#include "script_core/run_state.h"
#include "script_core/symbol_table.h"

namespace {

// Takes the items of arg_list over, emptying it; frees the temporaries among
// them when it goes, also when the program ends on the way.
class ListItems {
public:
    // Swapping with the empty items_ hands every pointer over and leaves arg_list empty, so the
    // next list starts clean.
    ListItems() { items_.swap(arg_list); }
    ~ListItems() {
        // Temporaries and unresolved names are freed; a named value is left to its owner.
        for (EXPR* item : items_)
            if (item && (item->name[0] == '\0' || item->type == NAME)) free_expr(item);
    }
    ListItems(const ListItems&) = delete;
    ListItems& operator=(const ListItems&) = delete;

    std::vector<EXPR*>& items() { return items_; }

private:
    std::vector<EXPR*> items_;
};

ExprPtr family_of_list() {
    ListItems list;
    std::vector<EXPR*>& items = list.items();
    // Each name is resolved to its stored Scalar or Vector and takes the name's place in the list,
    // so the destructor later sees a named value and does not free it; a null item fails the
    // checks below.
    for (EXPR*& item : items) {
        if (!item || item->type != NAME) continue;
        EXPR* resolved = resolve_symbol(item->name, MASK_SCALAR | MASK_VECTOR | RESOLVE_STORED);
        free_expr(item);
        item = resolved;
    }

    // The first item sets the type; an empty list or a null first item gives -1 and ends the
    // program.
    const int32_t type = !items.empty() && items[0] ? items[0]->type : -1;
    if (type != SCALAR && type != VECTOR)
        fatal_error("Arguments to Family must be vectors or scalars, line %d\n", line_number);
    for (const EXPR* item : items)
        if (!item || item->type != type)
            fatal_error("All arguments to Family must be of same type, line %d\n", line_number);

    ExprPtr family = new_family(type == SCALAR ? SCALAR_FAMILY : VECTOR_FAMILY, draw_family_id());
    family->members.reserve(items.size());
    int32_t position = 0;
    for (const EXPR* item : items) {
        ++position;
        if (type == VECTOR) {
            family->members.push_back(copy_vector_expr(*item));
            continue;
        }
        // A Scalar member is a fresh copy named f<id>:<position>, counting positions from 1, so
        // the third item of family 7 is f7:3; its description is the value left-justified in 11
        // characters.
        ExprPtr member = new_scalar_expr(item->value);
        char text[64];
        std::snprintf(text, sizeof text, "f%d:%d", family->family_id, position);
        member->set_name(text);
        std::snprintf(text, sizeof text, "%-11g", static_cast<double>(item->value));
        member->set_description(text);
        family->members.push_back(std::move(member));
    }
    return family;
}

}  // namespace

EXPR* builtin_family() {
    if (!if_stack.IsActive()) return nullptr;
    return family_of_list().release();
}

EXPR* builtin_avg() {
    if (!if_stack.IsActive()) return nullptr;
    ExprPtr family = family_of_list();
    // The intermediate family is freed when it goes out of scope; only the mean is returned.
    ExprPtr mean = family->type == SCALAR_FAMILY ? builtin_fam_avg_scalars(*family) : builtin_fam_avg_vectors(*family);
    return mean.release();
}
