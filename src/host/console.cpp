/*
 * Passes printf-style messages to R's console by handing the argument list to Rvprintf.
 */
#include "host/console.h"

#include <cstdarg>

#include <R_ext/Print.h>

namespace sl {

void print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Rvprintf(format, args);
  va_end(args);
}

}  // namespace sl
