// TEMPORARY: the price-series, signal and family writers that WriteFile calls,
// declared here until their modules land (db/qdl_file.h, db/signal_file.h,
// db/fund_family.h); the stand-in bodies end the program with exit code 3.
// description is null when the statement gives none.
#pragma once

#include <string>

#include "values/expr.h"

void write_qdl_file(const EXPR& vector, const std::string& name, const char* description);
void write_signal_file(const EXPR& signal, const std::string& name, const char* description);
void write_family_file(const EXPR& family, const std::string& name, const char* description);
