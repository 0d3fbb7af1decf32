// The run-wide state of the Iterate sweep.  Every object here lives for the
// whole run, and its comment says who fills it and who resets it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Iterator;
namespace plat {
class TextWriter;
}

// The Iterate settings of the current block, in the order of its lines: filled
// as the settings lines are read, emptied by discard_pending_iterators when the
// sweep ends (or does not start) and after a syntax error.
extern std::vector<std::unique_ptr<Iterator>> iterator_list;
// The Iterate(...) being read, not yet bound to its setting (null otherwise).
extern std::unique_ptr<Iterator> pending_iterator;

// The summary file of the running sweep, its run count and totals: opened and
// zeroed when a sweep starts, one line and one count per run, closed with the
// averages when the sweep ends.
extern plat::TextWriter summary_file;
extern int32_t summary_run_count;
extern float summary_gain_total;
extern float summary_drawdown_total;
// The label of the current value of each sweep level, sized when a sweep
// starts and emptied with the Iterate settings.
extern std::vector<std::string> sweep_labels;
