/*
 * Reads design depths from a token stream and checks dated depths before they are used. Both
 * functions report a problem by throwing an Error that names the input and the position counted
 * from 1. Depths are held in metres, while messages about dated depths give them in centimetres.
 */
#include "prediction/depths.h"

#include <algorithm>
#include <cmath>

#include "host/error.h"

namespace sl {

std::vector<double> parse_design_depths(TokenReader& reader, int count,
                                        const std::string& name) {
  std::vector<double> depths;
  // The count is only what was requested, so the reservation is capped; the vector still grows
  // past it as tokens arrive.
  depths.reserve(std::min<std::size_t>(
      static_cast<std::size_t>(count < 0 ? 0 : count), kReserveLimit));
  std::string token;
  for (int i = 0; i < count; ++i) {
    if (!reader.next(token)) {
      throw Error(format("%s: depth %d is missing: the file holds %d design "
                         "depths, %d were requested",
                         name.c_str(), i + 1, i, count));
    }
    double value;
    const Conversion status = to_double(token, value);
    if (status != Conversion::kOk) {
      throw Error(format("%s: depth %d (line %zu) %s", name.c_str(), i + 1,
                         reader.line(), describe(status, token).c_str()));
    }
    depths.push_back(value / 100);
  }
  return depths;
}

void check_dated_depths(const Determinations& d, const std::string& name) {
  for (int i = 0; i < d.size(); ++i) {
    // The negated comparison rejects NaN as well, so the order test below compares real numbers.
    if (!(std::fabs(d.depth[i]) <= kMaxDatedDepth)) {
      throw Error(format(
          "%s: row %d (%s), depth %g cm lies beyond the supported range of "
          "-%.0f to %.0f cm",
          name.c_str(), i + 1, shortened(d.lab_code[i]).c_str(), d.depth[i] * 100,
          kMaxDatedDepth * 100, kMaxDatedDepth * 100));
    }
    // Only a strict decrease fails: depths 1.5, 1.5, 1.4 pass row 2 and stop at row 3.
    if (i > 0 && d.depth[i] < d.depth[i - 1]) {
      throw Error(format(
          "%s: row %d (%s), depth %g cm is shallower than row %d (%s) at %g "
          "cm: rows must come in order of depth, shallowest first",
          name.c_str(), i + 1, shortened(d.lab_code[i]).c_str(), d.depth[i] * 100, i,
          shortened(d.lab_code[i - 1]).c_str(), d.depth[i - 1] * 100));
    }
  }
}

}  // namespace sl
