// The randomized sweep cases of the reuse's tests: a database description
// and the scripts of parameter sweeps, drawn from a seed.  Each round of
// SCENARIO_COUNT cases goes through every scenario once (the differential
// test gives case k the scenario k % SCENARIO_COUNT); the rest of a case is
// drawn at random, the same on every machine for the same seed and scenario.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace sweep_cases {

// The situations every round of cases goes through once; the rest of each
// case is drawn at random.
enum Scenario {
    QDL_NAMES_A_MISSING_MEMBER,  // a family block writes the series a member of its family looks for
    QDL_NAMES_A_MEMBER,          // a family block rewrites one of its members
    QDL_NAMES_THE_FUND,          // a pair block rewrites its Fund
    SIGNAL_WRITTEN_EARLIER,      // a swept Signal that an earlier block wrote
    SIGNAL_CREATED_AND_READ,     // a pair block reads the signal it creates
    SHORT_HISTORY,               // -d
    SAVED_FAMILY,                // [ExprFamilyTrade]
    SAVED_NAME_RESOLVES_NOT,     // [ExprFamilyTrade] on a saved family one of whose names is no fund
    WIDE_FAMILY,                 // a family of 17 or more members: more than one group of 16
    STUDY_WRITES_A_MEMBER,       // a study writes a missing member of its family
    LONG_SWEEP,                  // enough combinations that rank alike for a table of the rankings
    SCENARIO_COUNT
};

struct Case {
    std::string db;                    // the mkdb description
    std::vector<std::string> scripts;  // the script files, in order: s0.ost, s1.ost, ...
    std::vector<std::string> args;     // the program's arguments, the scripts last
};

Case draw(unsigned seed, int scenario);

// The scenario in a few words, for reports.
const char* scenario_name(int scenario);

// The name of script k of a case, s<k>.ost.
std::string script_name(size_t k);

// Writes the case's database under drive and its scripts into drive/work;
// throws std::runtime_error when the description is refused or a file
// cannot be written.
void write(const Case& c, const std::filesystem::path& drive);

}  // namespace sweep_cases
