// Numbers as the output files write them, "%f" (six decimals) and "%i",
// byte for byte what printf prints, without printf's per-call cost: the
// samplers write millions of fields.
#ifndef SEDALITH_HOST_FIXED_FORMAT_H
#define SEDALITH_HOST_FIXED_FORMAT_H

#include <string>

namespace sl {

// |x| * 10^6 rounded to an integer, halves to even as printf rounds, for
// |x| < 2^53 (below that a double is m 2^e with e <= 0, and m 10^6 fits in
// 128 bits, so the rounding is exact in integers).
unsigned __int128 rounded_millionths(double x);

// Appends `x` as printf("%f") prints it.
void append_fixed(std::string& out, double x);
// Appends `v` as printf("%i") prints it.
void append_int(std::string& out, int v);

}  // namespace sl

#endif
