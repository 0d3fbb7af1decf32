#include "tests/support/testdb_extra.h"

namespace testdb {

bool family_directive(const std::vector<std::string>&, DirectiveContext&) { return false; }

}  // namespace testdb
