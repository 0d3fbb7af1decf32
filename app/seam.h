// Entry points whose subsystem is not built yet end the program through here,
// so that nothing silently does nothing.
#pragma once

[[noreturn]] void not_available_yet(const char* what);
