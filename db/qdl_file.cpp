#include "app/seam.h"
#include "db/fund_database.h"

int FundDatabase::ReadQdlFile(const std::string&) { not_available_yet("Reading price-series files"); }
