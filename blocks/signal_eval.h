#pragma once

#include <string>

// Option -s: a signal file applied to a fund, against buy-and-hold.
void evaluate_signal(const char* signal_name, std::string& fund_name);
