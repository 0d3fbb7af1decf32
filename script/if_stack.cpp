#include "script/if_stack.h"

IfStack if_stack;

// Until conditional statements exist, every branch executes.
bool IfStack::IsActive() const { return true; }

void IfStack::Reset() {}
