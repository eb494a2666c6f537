// Numbers as the core's text files hold them: "%f", six decimals. The
// in-memory routines use this to give exactly what a run through the
// files gives, without printing anything.
#ifndef SEDALITH_PREDICTION_FILE_VALUES_H
#define SEDALITH_PREDICTION_FILE_VALUES_H

#include <cstdint>

namespace sl {

// |x| in millionths as printf("%f") rounds it (halves to even, from the
// exact binary value), when that count is below 2^53 (|x| below 9e9);
// false for larger |x|, infinities and not-a-numbers.
bool fixed_millionths(double x, std::uint64_t& millionths);

// x as "%f" writes it and the core's readers (strtod) read it back.
double as_read_from_file(double x);

}  // namespace sl

#endif
