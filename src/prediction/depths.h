// The depths prediction works on: the design depths it reads and the dated
// depths of the determinations, which it checks before simulating.
#ifndef SEDALITH_PREDICTION_DEPTHS_H
#define SEDALITH_PREDICTION_DEPTHS_H

#include <string>
#include <vector>

#include "host/inputs.h"
#include "host/token_reader.h"

namespace sl {

// Deepest dated depth (either sign) whose event depths still fit the int
// grid of the bridges: 1e9 grid steps, and differences of two grid values
// stay within int, as `compare` needs.
constexpr double kMaxDatedDepth = 10000;  // m

// Reads `count` design depths (cm) and returns them in metres, in file
// order. Throws Error naming the file (by `name`) and the depth when one is
// missing or malformed.
std::vector<double> parse_design_depths(TokenReader& reader, int count,
                                        const std::string& name);

// Throws Error naming the row when a dated depth lies beyond
// kMaxDatedDepth or is shallower than the row above it. Equal depths pass.
void check_dated_depths(const Determinations& d, const std::string& name);

}  // namespace sl

#endif
