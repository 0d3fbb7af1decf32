#include "script/if_stack.h"

#include <cstdio>
#include <cstdlib>

#include "app/console.h"
#include "script/lexer.h"

IfStack if_stack;

namespace {

[[noreturn]] void if_error(const char* format) {
    print_error_banner();
    std::printf(format, line_number);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace

void IfStack::Reset() {
    depth_ = 0;
    levels_[0].state = EXECUTES;
    levels_[0].else_seen = 1;
}

void IfStack::Push(bool condition) {
    int32_t outer = levels_[depth_].state;
    if (depth_ + 1 >= MAX_LEVELS) if_error("If statements nested too deeply, line %d\n");
    ++depth_;
    Level& level = levels_[depth_];
    if (outer != EXECUTES) {
        level.state = OUTER_SKIPPED;
    } else {
        level.state = condition ? EXECUTES : CONDITION_FALSE;
    }
    level.else_seen = 0;
}

void IfStack::Else() {
    Level& level = levels_[depth_];
    if (level.else_seen > 0) if_error("Else with no corresponding If, line %d\n");
    ++level.else_seen;
    if (level.state == EXECUTES) {
        level.state = CONDITION_FALSE;
    } else if (level.state == CONDITION_FALSE) {
        level.state = EXECUTES;
    }
}

void IfStack::EndIf() {
    if (depth_ == 0) if_error("Endif with no corresponding If, line %d\n");
    --depth_;
}

void IfStack::CheckClosed() const {
    if (depth_ != 0) if_error("Missing EndIf statement, line %d\n");
}
