// Directives of the database description beyond table files, each kind in a
// file of its own.  A directive returns true when it took the line.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace testdb {

struct DirectiveContext {
    std::istream& in;                                        // the rest of the description
    std::function<std::string(const std::string&)> host;     // logical path under the drive -> host path
    const std::vector<int32_t>& calendar;                    // the current calendar
};

// Price-series and signal files.
bool series_directive(const std::vector<std::string>& tokens, DirectiveContext& ctx);
// Family definition files.
bool family_directive(const std::vector<std::string>& tokens, DirectiveContext& ctx);

}  // namespace testdb
