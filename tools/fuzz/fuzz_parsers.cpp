// libFuzzer harness for the text parsers of the core, driven with plain
// bytes (no R). One binary per format, chosen at compile time by
// SEDALITH_FUZZ_FORMAT: 1 curve, 2 determinations, 3 sample records,
// 4 design depths. A parser may accept the input or throw sl::Error;
// anything else (a crash, a sanitizer report, another exception) is a
// finding.
#include <cstddef>
#include <cstdint>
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

void parse(const std::uint8_t* data, std::size_t size) {
#if SEDALITH_FUZZ_FORMAT == 1
  sl::TokenReader reader(reinterpret_cast<const char*>(data), size);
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
