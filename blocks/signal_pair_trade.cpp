/*
 * Runs pair trades steered by buy and sell marks, taken either from a block's signal file or from
 * script arguments. For the block runner, a PairStrategy gets a marking step that turns the signal
 * file's changes into PairTrade marks, and the money stays within the pair. The script builtin
 * checks its four arguments and expands vector and signal families member by member. For each
 * member it runs a full PairTrade over the database's dates and returns a copy of the equity
 * curve.
 */
#include "blocks/signal_pair_trade.h"

#include <cstdio>

#include "blocks/block_settings.h"
#include "blocks/pair_strategy.h"
#include "blocks/pair_trade.h"
#include "builtins/consumed_args.h"
#include "builtins/conventions.h"
#include "db/fund_database.h"
#include "db/signal_file.h"
#include "platform/fatal.h"
#include "platform/text_format.h"
#include "script_core/builtin_dispatch.h"
#include "script_core/if_stack.h"
#include "script_core/run_state.h"
#include "script_core/symbol_table.h"
#include "values/signals.h"

void run_signal_pair_trade(RunResult& result, cache::SweepCache* cache) {
    const BlockSettings& s = block_settings;
    PairStrategy strategy;
    // The signal file's changes are the marks; the money never leaves the pair.
    strategy.mark = [&](PairTrade& trade) {
        SignalList changes;
        // A failed read returns false and leaves the marks unset.
        if (changes.Read(s.Signal, SIG_REPORT_MISSING | SIG_FROM_DAY_0) != 0) return false;
        for (int32_t i = 0; i < changes.Count(); ++i) {
            // Any change that is not a sell is taken as a buy.
            if (changes.KindAt(i) == SIG_SELL) trade.MarkSell(changes.DayAt(i));
            else trade.MarkBuy(changes.DayAt(i));
        }
        return true;
    };
    strategy.signal_moves_money = false;
    strategy.equity_title = [&] { return format_text("%s/%s Signal %s trading history", s.Fund, s.Index, s.Signal); };
    run_pair_strategy(strategy, result, cache);
}

ExprPtr signal_pair_trade(const EXPR& x, const EXPR& y, const EXPR& sig, const EXPR& delay) {
    PairTrade trade;
    // Series that cannot be loaded end the program.
    if (trade.LoadVectors(x, y) != 0) exit_program(1);

    ExprPtr normalized_copy;
    const EXPR* marks = &sig;
    // An unnormalized signal is normalized in a copy, so the caller's argument stays unchanged.
    if (!sig.normalized) {
        normalized_copy = copy_signal(sig);
        normalize_signal(*normalized_copy);
        marks = normalized_copy.get();
    }

    const int32_t ndays = working_days();
    // Before the first mark the opposite series is held.
    for (int32_t i = 0; i < ndays; ++i) {
        if (marks->buy[i]) {
            // A first buy mark after day 0 means the Index is held until that mark. A first mark
            // on day 0 needs no extra mark.
            if (i > 0) trade.MarkSell(0);
            break;
        }
        if (marks->sell[i]) {
            if (i > 0) trade.MarkBuy(0);
            break;
        }
    }
    for (int32_t i = 0; i < ndays; ++i) {
        // On a day that has both marks, the buy mark wins.
        if (marks->buy[i]) trade.MarkBuy(i);
        else if (marks->sell[i]) trade.MarkSell(i);
    }

    const int32_t days_of_delay = nearest_int(delay.value);
    // Runs over every database day with no minimum hold, signal file, penalty or history. The
    // status returned by Run is not checked.
    trade.Run(fund_db.dates[0], fund_db.dates[ndays - 1], days_of_delay, 0, "", 0.0f, 0, 0);
    ExprPtr result = copy_vector_expr(trade.equity());
    // The result is left unnamed; family members get their names from the shape below.
    result->name[0] = '\0';
    result->description[0] = '\0';
    return result;
}

namespace {

const char* type_of(const EXPR* value) { return type_name(value ? value->type : -1); }

// check_arg_type takes the pointer by reference. Any non-zero result stops the program with the
// message, the line and the argument's type.
void check_argument(EXPR*& place, int32_t mask, const char* message, const char* type_line) {
    if (check_arg_type(place, mask) == 0) return;
    fatal_error("%s, line %d\n%s is type %s\n", message, line_number, type_line, type_of(place));
}

// The family argument that sets the result's shape; families must share their id.
void take_shape(const EXPR*& shape, const EXPR* argument) {
    // The first family argument seen sets the shape, and later ones must match its id and member
    // count.
    if (!shape) {
        shape = argument;
        return;
    }
    if (argument->family_id != shape->family_id || argument->count() != shape->count())
        fatal_error("Arguments to SignalPairTrade not similar families, line %d\n", line_number);
}

// A non-family argument is reused for every member.
const EXPR& member_or_self(const EXPR& value, int32_t i) { return value.is_family() ? *value.members[i] : value; }

}  // namespace

EXPR* builtin_signal_pair_trade(EXPR* x, EXPR* y, EXPR* sig, EXPR* delay) {
    // The unnamed arguments are freed on the way out, also when the call ends the program.
    ConsumedArg hold_x(x), hold_y(y), hold_sig(sig), hold_delay(delay);
    // Inside an inactive if branch the call does nothing and yields null.
    if (!if_stack.IsActive()) return nullptr;

    check_argument(x, MASK_VECTOR | MASK_VECTOR_FAMILY,
                   "First argument to SignalPairTrade not a vector or vector family", "Arg1");
    check_argument(y, MASK_VECTOR | MASK_VECTOR_FAMILY,
                   "Second argument to SignalPairTrade not a vector or vector family", "Arg2");
    check_argument(sig, MASK_SIGNAL | MASK_SIGNAL_FAMILY,
                   "Third argument to SignalPairTrade not a signal or signal family", "Arg3");
    check_argument(delay, MASK_SCALAR, "Fourth argument to SignalPairTrade not a scalar", "Arg4");

    const EXPR* shape = nullptr;
    if (x->type == VECTOR_FAMILY) take_shape(shape, x);
    if (y->type == VECTOR_FAMILY) take_shape(shape, y);
    if (sig->type == SIGNAL_FAMILY) take_shape(shape, sig);

    // With no family argument, a single plain vector comes back.
    if (!shape) return signal_pair_trade(*x, *y, *sig, *delay).release();
    ExprPtr result = new_family_like(*shape);
    result->type = VECTOR_FAMILY;
    for (int32_t i = 0; i < shape->count(); ++i) {
        // Each member pairs the ith member of every family argument with the plain arguments as
        // they are, and the delay is shared. For example, a three-member Fund family with one
        // Index vector gives three curves against that same Index.
        result->members[i] =
            signal_pair_trade(member_or_self(*x, i), member_or_self(*y, i), member_or_self(*sig, i), *delay);
        result->members[i]->set_name(shape->members[i]->name);
        result->members[i]->set_description(shape->members[i]->description);
    }
    return result.release();
}
