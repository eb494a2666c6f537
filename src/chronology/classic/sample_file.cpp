/*
 * Turns the sampler's present state into one text line in the caller's buffer and hands it to the
 * output file in a single write.
 */
#include "chronology/classic/sample_file.h"

#include <string>

#include "host/fixed_format.h"

namespace sl {

namespace {

void add_reals(std::string& line, const std::vector<double>& values) {
  for (double x : values) {
    append_fixed(line, x);
    line.push_back(' ');
  }
}

void add_ints(std::string& line, const std::vector<int>& values) {
  for (int x : values) {
    append_int(line, x);
    line.push_back(' ');
  }
}

}  // namespace

void write_record(File& out, std::string& line, const Chronology& c) {
  line.clear();
  // Five vectors of n fields and two parameters make 5n + 2 fields, at 16 characters each: n = 3
  // reserves 16 * 17 = 272.
  line.reserve(16 * (5 * c.ages.size() + 2));
  add_reals(line, c.ages);
  add_ints(line, c.outlier1);
  add_reals(line, c.shift1);
  add_ints(line, c.outlier2);
  add_reals(line, c.shift2);
  append_fixed(line, c.mean);
  line.push_back(' ');
  append_fixed(line, c.dispersion);
  line.append(" \n");
  out.write(line);
}

}  // namespace sl
