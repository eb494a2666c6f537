// The two input files that the entry points share: the calibration curve
// and the determinations, with their unit conversions and messages.
#ifndef SEDALITH_HOST_INPUTS_H
#define SEDALITH_HOST_INPUTS_H

#include <string>
#include <vector>

#include "host/token_reader.h"

namespace sl {

// The calibration curve file: one row per calendar year from
// kCurveFirstYear to kCurveLastYear BP.
constexpr int kCurveFirstYear = -5;
constexpr int kCurveLastYear = 26000;
constexpr int kCurveRows = kCurveLastYear - kCurveFirstYear + 1;

// Curve radiocarbon age and its standard deviation per row, kyr.
struct CalibrationCurve {
  std::vector<double> radiocarbon;
  std::vector<double> sd;
};

// The determinations in file order (depth order), converted to kyr and m.
struct Determinations {
  std::vector<std::string> lab_code;
  std::vector<double> age;        // radiocarbon age, kyr
  std::vector<double> error;      // radiocarbon error, kyr
  std::vector<double> depth;      // m
  std::vector<double> thickness;  // m; read and carried, not used
  std::vector<double> prior1;     // prior probability of outlier kind 1
  std::vector<double> prior2;     // prior probability of outlier kind 2
  int size() const { return static_cast<int>(age.size()); }
};

// Parsers from a token stream; `name` is how errors refer to the input.
// They throw Error naming the input, the record, the line and the field.
CalibrationCurve parse_calibration_curve(TokenReader& reader,
                                         const std::string& name);
Determinations parse_determinations(TokenReader& reader, int count,
                                    const std::string& name);

// The console and error texts of one entry point while it reads its inputs.
struct ReadMessages {
  bool show_curve_path;  // print where the curve was expected before failing
  const char* curve_open_error;
  const char* determinations_open_error;
};

extern const ReadMessages kCalibrateMessages;
extern const ReadMessages kSedalithMessages;
extern const ReadMessages kPredictMessages;

CalibrationCurve ReadCalibrationCurve(const std::string& path,
                                      const ReadMessages& messages);
Determinations ReadDeterminations(const std::string& path, int count,
                                  const ReadMessages& messages);

}  // namespace sl

#endif
