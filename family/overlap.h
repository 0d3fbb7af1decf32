#pragma once

// Option -o: the overlap of the holdings of two saved family-trade reports.
void print_overlap(const char* file1, const char* file2);
