#pragma once

// Runs one script file: the blocks it holds, to its end or its first syntax error.
void run_script_file(const char* path);
