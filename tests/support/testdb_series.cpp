#include "tests/support/testdb_extra.h"

namespace testdb {

bool series_directive(const std::vector<std::string>&, DirectiveContext&) { return false; }

}  // namespace testdb
