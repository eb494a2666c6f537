// The one R function the parsers' translation units refer to (through the
// file readers, which the harness does not call).
#include <cstdarg>

extern "C" void Rprintf(const char*, ...) {}
