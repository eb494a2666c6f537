#include "prediction/file_values.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "host/fixed_format.h"

namespace sl {

namespace {

// Below this |x| the count of millionths stays under 2^53 (9.007e15), so it
// and its quotient by 10^6 are exact or correctly rounded doubles.
constexpr double kCountLimit = 9e9;

}  // namespace

bool fixed_millionths(double x, std::uint64_t& millionths) {
  if (!(std::fabs(x) < kCountLimit)) return false;
  millionths = static_cast<std::uint64_t>(rounded_millionths(x));
  return true;
}

double as_read_from_file(double x) {
  std::uint64_t count = 0;
  if (fixed_millionths(x, count)) {
    // strtod gives the double nearest the decimal count / 10^6, and so
    // does the division of the two exact doubles.
    const double value = static_cast<double>(count) / 1e6;
    return std::signbit(x) ? -value : value;
  }
  std::string text;
  append_fixed(text, x);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace sl
