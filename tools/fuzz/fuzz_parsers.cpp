// libFuzzer harness for the text parsers of the core, driven with plain
// bytes (no R). One binary per format, chosen at compile time by
// SEDALITH_FUZZ_FORMAT: 1 curve, 2 determinations, 3 sample records,
// 4 design depths. A parser may accept the input or throw sl::Error;
// anything else (a crash, a sanitizer report, another exception) is a
// finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/error.h"
#include "host/inputs.h"
#include "host/token_reader.h"
#include "prediction/depths.h"
#include "prediction/record.h"

#ifndef SEDALITH_FUZZ_FORMAT
#error "define SEDALITH_FUZZ_FORMAT"
#endif

namespace {

// The count the parsers are asked for comes from the first byte, so that
// short and long requests are both explored; the rest is the file.
int take_count(const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return 0;
  const int count = data[0] % 16;
  ++data;
  --size;
  return count;
}

// A whole curve is over 100 kB, more than a fuzzer mutates well, so most
// inputs are spliced into a well-formed one: 26006 rows of two numbers, as
// the curve files hold them.
const std::string& curve_template() {
  static const std::string text = [] {
    std::string t;
    char row[64];
    for (int i = 0; i < 26006; ++i) {
      std::snprintf(row, sizeof row, "%f %f\n", 0.199 + i * 0.00084,
                    0.011 + (i % 97) * 0.001);
      t += row;
    }
    return t;
  }();
  return text;
}

void parse(const std::uint8_t* data, std::size_t size) {
#if SEDALITH_FUZZ_FORMAT == 1
  // First byte: 0 takes the input as the whole file; otherwise the next
  // three bytes give an offset into the well-formed curve, the byte after
  // them how many of its bytes to drop there (times 16), and the rest is
  // put in their place.
  std::string file;
  if (size >= 5 && data[0] != 0) {
    const std::string& t = curve_template();
    const std::size_t at =
        ((std::size_t{data[1]} << 16) | (std::size_t{data[2]} << 8) | data[3]) %
        (t.size() + 1);
    const std::size_t drop = std::min<std::size_t>(data[4] * 16u, t.size() - at);
    file.assign(t, 0, at);
    file.append(reinterpret_cast<const char*>(data + 5), size - 5);
    file.append(t, at + drop, std::string::npos);
  } else {
    file.assign(reinterpret_cast<const char*>(data), size);
  }
  sl::TokenReader reader(file.data(), file.size());
  sl::parse_calibration_curve(reader, "curve");
#elif SEDALITH_FUZZ_FORMAT == 2
  const int count = take_count(data, size);
  sl::TokenReader reader(reinterpret_cast<const char*>(data), size);
  const sl::Determinations d =
      sl::parse_determinations(reader, count, "determinations");
  sl::check_dated_depths(d, "determinations");
#elif SEDALITH_FUZZ_FORMAT == 3
  const int n = take_count(data, size) + 1;
  sl::TokenReader reader(reinterpret_cast<const char*>(data), size);
  sl::SampleRecord record;
  for (int r = 0; r < 4; ++r) {
    sl::parse_sample_record(reader, n, r, 4, "samples", record);
    sl::accumulation_rates(record.mean, record.dispersion);
  }
#elif SEDALITH_FUZZ_FORMAT == 4
  const int count = take_count(data, size);
  sl::TokenReader reader(reinterpret_cast<const char*>(data), size);
  sl::parse_design_depths(reader, count, "depths");
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  try {
    parse(data, size);
  } catch (const sl::Error& e) {
    // The message must be usable text of a bounded size.
    const std::string message = e.what();
    if (message.empty()) __builtin_trap();
  }
  return 0;
}
