/*
 * Tracks nested If/Else/EndIf levels so the parser knows whether statements run: Push opens a
 * level whose state follows the enclosing one, Else flips it, EndIf drops it, and fatal_error ends
 * the program on any mismatch.
 */
#include "script_core/if_stack.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/fatal.h"
#include "script_core/run_state.h"

IfStack if_stack;

void IfStack::Reset() {
    depth_ = 0;
    levels_[0].state = EXECUTES;
    // Marking level 0's Else as already seen makes an Else with no If open fail in Else.
    levels_[0].else_seen = 1;
}

void IfStack::Push(bool condition) {
    int32_t outer = levels_[depth_].state;
    if (depth_ + 1 >= MAX_LEVELS) fatal_error("If statements nested too deeply, line %d\n", line_number);
    ++depth_;
    Level& level = levels_[depth_];
    if (outer != EXECUTES) {
        // Inside a skipped level both branches stay skipped, because Else leaves OUTER_SKIPPED
        // unchanged.
        level.state = OUTER_SKIPPED;
    } else {
        level.state = condition ? EXECUTES : CONDITION_FALSE;
    }
    level.else_seen = 0;
}

void IfStack::Else() {
    Level& level = levels_[depth_];
    if (level.else_seen > 0) fatal_error("Else with no corresponding If, line %d\n", line_number);
    ++level.else_seen;
    if (level.state == EXECUTES) {
        level.state = CONDITION_FALSE;
    } else if (level.state == CONDITION_FALSE) {
        level.state = EXECUTES;
    }
}

void IfStack::EndIf() {
    if (depth_ == 0) fatal_error("Endif with no corresponding If, line %d\n", line_number);
    --depth_;
}

void IfStack::CheckClosed() const {
    if (depth_ != 0) fatal_error("Missing EndIf statement, line %d\n", line_number);
}
