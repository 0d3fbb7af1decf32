// The run-wide state of block execution: the settings record of the current
// block.  It lives for the whole run, and its comment says who fills it and
// who resets it.  The Iterate sweep's own state is in sweep/run_state.h.
#pragma once

struct BlockSettings;

// The settings of the current block: reset_block_settings refills it from the
// defaults at every block header (StopDate the database's end date), the
// settings lines and each sweep combination write into it, and the runners'
// settings checks fill some settings that are not set.
extern BlockSettings block_settings;
