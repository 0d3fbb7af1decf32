// TEMPORARY stand-ins for the file writers; see pending_writers.h.
#include "script/pending_writers.h"

#include "app/seam.h"

// Each writer ignores its arguments and passes not_available_yet the kind of file it would write,
// rather than a keyword.
void write_qdl_file(const EXPR&, const std::string&, const char*) {
    not_available_yet("Writing price-series files");
}
void write_signal_file(const EXPR&, const std::string&, const char*) {
    not_available_yet("Writing signal files");
}
void write_family_file(const EXPR&, const std::string&, const char*) {
    not_available_yet("Writing family files");
}
