// The run-wide state of the program entry and the fund database: every object
// here lives for the whole run, and its comment says who fills it and who
// resets it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class FundDatabase;
struct EXPR;

// The fund database: opened by the program entry before the first argument
// (opening empties it first), its working history shortened by option -d,
// its symbol list released after the last argument.  The block dispatcher sets
// its pell_compatibility before each block, reset_expression_state sets it to 1
// at every [Expression] block.  Each fund lookup replaces the loaded fund.
extern FundDatabase fund_db;

// The argument of the script file being run, set by the program entry before
// it runs the file; default descriptions of written files quote it.
extern const char* script_file_name;

// The families kept by the Save statement, for the whole run.  Save only
// appends; the first family of a name (without regard to case) is the one used.
extern std::vector<std::unique_ptr<EXPR>> saved_families;

// The next family id to issue: drawn by every new family, back to 1 at every
// [Expression] block (reset_expression_state).
extern int32_t next_family_id;
