/*
 * Turns the calibration curve and determinations files into column vectors. Each Read function
 * opens its file, throws the entry point's own text if that fails, and passes a token reader to
 * the matching parser. The parsers take fields in file order and throw at the first one that is
 * missing or does not convert, so a caller gets a complete result or none.
 */
#include "host/inputs.h"

#include <algorithm>

#include "host/console.h"
#include "host/error.h"
#include "host/files.h"


namespace sl {

// Only this set has the curve's path printed before the error, and its texts carry no line end,
// unlike the two below.
const ReadMessages kCalibrateMessages = {
    true, "Error: can't open calibration file.",
    "Error: can't open determinations file."};
const ReadMessages kSedalithMessages = {
    false, "Error: can't open calibration file.\n",
    "Error: can't open determinations file.\n"};
const ReadMessages kPredictMessages = {
    false, "Error: can't open calibration file.\n",
    "Error: can't open determinations file.\n"};

namespace {

// Both name tables are indexed by the parsers' field counters, so their order must match the
// columns in the files.
const char* const kCurveFields[] = {"radiocarbon age", "standard deviation"};
const char* const kDeterminationFields[] = {
    "radiocarbon age", "radiocarbon error", "depth", "thickness",
    "outlier prior 1", "outlier prior 2"};

}  // namespace

CalibrationCurve parse_calibration_curve(TokenReader& reader,
                                         const std::string& name) {
  CalibrationCurve curve;
  // Sized in advance because the loop writes through pointers to the elements; kCurveRows is 26000
  // - (-5) + 1 = 26006.
  curve.radiocarbon.resize(kCurveRows);
  curve.sd.resize(kCurveRows);
  std::string token;
  for (int row = 0; row < kCurveRows; ++row) {
    double* targets[] = {&curve.radiocarbon[row], &curve.sd[row]};
    for (int field = 0; field < 2; ++field) {
      if (!reader.next(token)) {
        // row counts from 0, so it is also the number of complete rows: a file that ends within
        // its third row reports row 3 missing after 2 complete rows.
        throw Error(format(
            "%s: row %d, %s is missing: the file ends after %d complete "
            "rows, a calibration curve needs %d rows of two numbers (calendar "
            "years %d to %d BP)",
            name.c_str(), row + 1, kCurveFields[field], row, kCurveRows,
            kCurveFirstYear, kCurveLastYear));
      }
      const Conversion status = to_double(token, *targets[field]);
      if (status != Conversion::kOk) {
        throw Error(format("%s: row %d (line %zu), %s %s", name.c_str(),
                           row + 1, reader.line(), kCurveFields[field],
                           describe(status, token).c_str()));
      }
    }
  }
  // Anything after the last needed row is left unread and raises no error.
  return curve;
}

Determinations parse_determinations(TokenReader& reader, int count,
                                    const std::string& name) {
  Determinations d;
  reader.skip_line();  // the header, whatever its length
  // The count is not trusted for memory: a huge one must end in the error
  // that the file is short, not in an allocation failure.
  const std::size_t n = std::min<std::size_t>(
      static_cast<std::size_t>(count < 0 ? 0 : count), kReserveLimit);
  // Reserving only saves reallocation; past kReserveLimit the vectors grow as records arrive. A
  // negative count reserves nothing, skips the loop and gives an empty result.
  d.lab_code.reserve(n);
  for (auto* column : {&d.age, &d.error, &d.depth, &d.thickness, &d.prior1,
                       &d.prior2}) {
    column->reserve(n);
  }
  std::string token;
  for (int record = 0; record < count; ++record) {
    if (!reader.next(token)) {
      // With count 10 and a file of 7 records, this reports record 8 as missing, 7 held and 10
      // requested.
      throw Error(format(
          "%s: record %d, lab code is missing: the file holds %d "
          "determinations, %d were requested",
          name.c_str(), record + 1, record, count));
    }
    // Stored before the numbers so that the messages below can name the record. If one is thrown,
    // d is discarded along with its uneven columns.
    d.lab_code.push_back(token);
    double values[6];
    for (int field = 0; field < 6; ++field) {
      if (!reader.next(token)) {
        throw Error(format(
            "%s: record %d (%s), %s is missing: each determination needs a "
            "lab code and six numbers",
            name.c_str(), record + 1, shortened(d.lab_code.back()).c_str(),
            kDeterminationFields[field]));
      }
      const Conversion status = to_double(token, values[field]);
      if (status != Conversion::kOk) {
        throw Error(format("%s: record %d (%s, line %zu), %s %s",
                           name.c_str(), record + 1,
                           shortened(d.lab_code.back()).c_str(), reader.line(),
                           kDeterminationFields[field],
                           describe(status, token).c_str()));
      }
    }
    // Years become kyr and centimetres become metres: an age of 5000 is stored as 5 and a depth of
    // 250 as 2.5. The two priors are kept as read.
    d.age.push_back(values[0] / 1000);
    d.error.push_back(values[1] / 1000);
    d.depth.push_back(values[2] / 100);
    d.thickness.push_back(values[3] / 100);
    d.prior1.push_back(values[4]);
    d.prior2.push_back(values[5]);
  }
  return d;
}

CalibrationCurve ReadCalibrationCurve(const std::string& path,
                                      const ReadMessages& messages) {
  File file = File::open(path, "r");
  if (!file.is_open()) {
    if (messages.show_curve_path) {
      // The error text does not contain the path, so it has to be printed before the throw.
      print("Calibration file should be at %s", path.c_str());
    }
    throw Error(messages.curve_open_error);
  }
  print("Big calibration file opened successfully.\n");
  TokenReader reader(file.get());
  // If the parser throws, the destructor of file closes the stream.
  CalibrationCurve curve =
      parse_calibration_curve(reader, "calibration file \"" + path + "\"");
  file.close();
  return curve;
}

Determinations ReadDeterminations(const std::string& path, int count,
                                  const ReadMessages& messages) {
  File file = File::open(path, "r");
  if (!file.is_open()) throw Error(messages.determinations_open_error);
  print("Determinations file opened successfully.\n");
  TokenReader reader(file.get());
  Determinations d = parse_determinations(
      reader, count, "determinations file \"" + path + "\"");
  print("Determinations read successfully.\n");
  file.close();
  return d;
}

}  // namespace sl
