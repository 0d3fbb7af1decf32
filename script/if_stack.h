// The If/Else/EndIf stack: whether statements of the current branch execute.
#pragma once

class IfStack {
public:
    bool IsActive() const;
};

extern IfStack if_stack;
