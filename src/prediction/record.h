// One record of the sample file as prediction reads it, and the
// accumulation parameters derived from it.
#ifndef SEDALITH_PREDICTION_RECORD_H
#define SEDALITH_PREDICTION_RECORD_H

#include <string>
#include <vector>

#include "host/token_reader.h"

namespace sl {

// The chronology state of one sample record. The outlier shifts are read
// (and checked) but prediction does not use them.
struct SampleRecord {
  std::vector<double> age;  // kyr BP at each dated depth
  std::vector<int> outlier1;
  std::vector<double> shift1;
  std::vector<int> outlier2;
  std::vector<double> shift2;
  double mean = 0;        // accumulation mean, kyr per m
  double dispersion = 0;  // accumulation dispersion
};

// Reads record `index` (0-based) of `requested`, each of `n` determinations,
// into `record`, replacing its values. Throws Error naming the file (by
// `name`), the record and the field when a field is missing or malformed,
// or when the accumulation mean or dispersion is not a positive number.
void parse_sample_record(TokenReader& reader, int n, int index, int requested,
                         const std::string& name, SampleRecord& record);

// Poisson-gamma form of the accumulation over depth.
struct AccumulationRates {
  double events;  // lambda: Poisson rate of accumulation events per m
  double rate;    // beta: rate of the gamma age increment of one event
  double scale;   // theta = 1 / beta, kyr
  double shape;   // alpha = (2 - p) / (p - 1), just above 4 in doubles
};

AccumulationRates accumulation_rates(double mean, double dispersion);

}  // namespace sl

#endif
