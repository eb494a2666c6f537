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
  const double a = std::fabs(x);
  if (!(a < kCountLimit)) return false;
  int exponent = 0;
  const double fraction = std::frexp(a, &exponent);
  // a = m 2^-shift exactly, m < 2^53; shift >= 19 here.
  const std::uint64_t m =
      static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;
  unsigned __int128 scaled = static_cast<unsigned __int128>(m) * 1000000u;
  if (shift >= 74) {
    scaled = 0;  // below half a millionth
  } else {
    const unsigned __int128 one = 1;
    const unsigned __int128 rest = scaled & ((one << shift) - 1);
    const unsigned __int128 half = one << (shift - 1);
    scaled >>= shift;
    if (rest > half || (rest == half && (scaled & 1) != 0)) ++scaled;
  }
  millionths = static_cast<std::uint64_t>(scaled);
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
