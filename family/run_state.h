// The run-wide state of family ranking and breadth timing.  Every object here
// lives for the whole run, and its comment says who fills it and who resets it.
#pragma once

#include "family/breadth_signals.h"
#include "family/family_trade.h"

// The position slots of the running family trade: a run sets up the first
// Positions of them at its start and trades them day by day.
extern PositionSlot position_slots[MAX_POSITIONS];

// The fixed rules of the T76 and T17 signals; the HistoryDays of a block that
// sets it stays here for the later blocks of the run.
extern BreadthParams t76_params;
extern BreadthParams t17_params;
