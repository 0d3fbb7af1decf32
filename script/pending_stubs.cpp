// Temporary stand-ins, removed when the real modules land.
#include "script/pending_stubs.h"

int32_t print_columns = 5;

int SignalList::Read(const std::string&, int) { return 1; }

int FundFamily::Read(FundDatabase&, const std::string&, int) { return 1; }
