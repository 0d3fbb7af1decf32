#include "app/seam.h"
#include "db/fund_database.h"

void FundDatabase::BuildPriceSeries() { not_available_yet("The price series builder"); }
