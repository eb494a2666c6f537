/*
 * Prints the state field by field to an open C stream as one text line, and leaves the stream open
 * for the next record.
 */
#include "chronology/sample_file.h"

namespace sl {

namespace {

void write_reals(std::FILE* out, const std::vector<double>& values) {
  // %lf prints six decimals, so 1.2345678 is written as 1.234568.
  for (double x : values) std::fprintf(out, "%lf ", x);
}

void write_ints(std::FILE* out, const std::vector<int>& values) {
  for (int x : values) std::fprintf(out, "%i ", x);
}

}  // namespace

void write_record(std::FILE* out, const Chronology& c) {
  write_reals(out, c.ages);
  write_ints(out, c.J1);
  write_reals(out, c.S1);
  write_ints(out, c.J2);
  write_reals(out, c.S2);
  std::fprintf(out, "%lf %lf \n", c.mean, c.dispersion);
}

}  // namespace sl
