#include "blocks/signal_eval.h"

#include "app/seam.h"

void evaluate_signal(const char*, std::string&) { not_available_yet("The signal evaluation (-s)"); }
