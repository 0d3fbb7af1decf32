// The If/Else/EndIf stack: whether statements of the current branch execute.
#pragma once

class IfStack {
public:
    bool IsActive() const;
    // Back to level 0, executing (at every [Expression] header).
    void Reset();
};

extern IfStack if_stack;
