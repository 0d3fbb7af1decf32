// The If/Else/EndIf stack: whether statements of the current branch execute.
#pragma once

#include <cstdint>

#include "script_core/run_state.h"

class IfStack {
public:
    // Level 0 is the block's top level; levels 1 to 49 are open If statements.
    static constexpr int32_t MAX_LEVELS = 50;

    // Level states.
    static constexpr int32_t EXECUTES = 0;         // the level's statements run
    static constexpr int32_t CONDITION_FALSE = 1;  // this branch is skipped
    static constexpr int32_t OUTER_SKIPPED = 2;    // the enclosing level does not run

    // No If open; an Else at the top level is an error.
    void Reset();
    // True when statements of the current level execute.
    bool IsActive() const { return levels_[depth_].state == EXECUTES; }
    // Opens a level for an If with the given condition.
    void Push(bool condition);
    // Switches the current level to its other branch.
    void Else();
    // Closes the current level.
    void EndIf();
    // Ends the program when an If is still open.
    void CheckClosed() const;

    int32_t depth() const { return depth_; }
    int32_t state() const { return levels_[depth_].state; }

private:
    struct Level {
        int32_t state = EXECUTES;
        int32_t else_seen = 0;
    };
    int32_t depth_ = 0;
    Level levels_[MAX_LEVELS];
};
