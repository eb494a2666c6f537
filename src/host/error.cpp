/*
 * Builds message texts of any length by formatting twice, first to measure and then to write.
 */
#include "host/error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace sl {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up its list, so it gets a copy and args stays unread for the second
  // pass.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
    out.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(args);
  return out;
}

}  // namespace sl
