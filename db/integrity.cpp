#include "app/seam.h"
#include "db/fund_database.h"

int FundDatabase::Test() { not_available_yet("The integrity check (-t)"); }
void FundDatabase::PrintFamily(const std::string&) { not_available_yet("The family listing (-f)"); }
