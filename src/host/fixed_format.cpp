/*
 * Formats numbers without printf on the usual path. A double is scaled to whole millionths with
 * exact integer arithmetic, split into whole part and decimals, and written backwards from the end
 * of a small buffer before being appended.
 */
#include "host/fixed_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sl {

namespace {

// Below 2^53 the six-decimal value is rounded exactly in integers (see
// rounded_millionths()); larger values, infinities and not-a-numbers are
// left to printf.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

// Writes backwards from end and returns the first digit's position; the do loop makes zero come
// out as "0".
char* write_digits(std::uint64_t v, char* end) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

}  // namespace

unsigned __int128 rounded_millionths(double x) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(x), &exponent);
  // |x| = m 2^-shift exactly, m < 2^53.
  const std::uint64_t m =
      static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;
  unsigned __int128 scaled = static_cast<unsigned __int128>(m) * 1000000u;
  // m * 10^6 is below 2^73, so from shift 74 on it is less than half a unit and rounds to zero.
  if (shift >= 74) return 0;  // below half a millionth
  // Returning here also keeps the shift by shift - 1 below from being negative.
  if (shift <= 0) return scaled << -shift;
  const unsigned __int128 one = 1;
  const unsigned __int128 rest = scaled & ((one << shift) - 1);
  const unsigned __int128 half = one << (shift - 1);
  scaled >>= shift;
  // An exact half goes to the even neighbour: 0.0078125 is 7812.5 millionths and becomes 7812.
  if (rest > half || (rest == half && (scaled & 1) != 0)) ++scaled;
  return scaled;
}

void append_fixed(std::string& out, double x) {
  // Written as a negated comparison so that not-a-number takes this branch too.
  if (!(std::fabs(x) < kExactLimit)) {
    char buffer[400];
    const int length = std::snprintf(buffer, sizeof buffer, "%f", x);
    if (length > 0) out.append(buffer, static_cast<std::size_t>(length));
    return;
  }
  const unsigned __int128 scaled = rounded_millionths(x);
  const std::uint64_t whole = static_cast<std::uint64_t>(scaled / 1000000u);
  std::uint64_t decimals = static_cast<std::uint64_t>(scaled % 1000000u);

  char buffer[32];
  char* end = buffer + sizeof buffer;
  char* p = end;
  for (int i = 0; i < 6; ++i) {
    *--p = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  *--p = '.';
  p = write_digits(whole, p);
  // The sign bit is tested rather than x < 0, so that negative zero prints as "-0.000000", as
  // printf does.
  if (std::signbit(x)) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

void append_int(std::string& out, int v) {
  char buffer[16];
  char* end = buffer + sizeof buffer;
  const bool negative = v < 0;
  // In unsigned arithmetic, so that INT_MIN has a magnitude.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
               : static_cast<std::uint64_t>(v);
  char* p = write_digits(magnitude, end);
  if (negative) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

}  // namespace sl
