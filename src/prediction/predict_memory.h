// Prediction from records held in memory: the simulation of predict, record
// by record and draw by draw, without the sample, depths and prediction
// files.
#ifndef SEDALITH_PREDICTION_PREDICT_MEMORY_H
#define SEDALITH_PREDICTION_PREDICT_MEMORY_H

#include <functional>
#include <vector>

#include "prediction/curve.h"

namespace sl {

// The records of a chronology, as the caller holds them.
struct MemoryRecords {
  int records = 0;
  int n = 0;                           // dated depths per record
  const double* age = nullptr;         // records x n, column-major, kyr BP
  const double* mean = nullptr;        // records x sections, kyr per m
  const double* dispersion = nullptr;  // records x sections
  // Sections of accumulation: the section of each interval between dated
  // depths; empty for one section.
  int sections = 1;
  std::vector<int> interval_section;
  // How each record's curve is drawn (curve.h).
  CurveLaw law = CurveLaw::kClassic;
};

// Receives each record's prediction row (kyr BP per design depth, -999
// where a walk does not reach) as soon as it is simulated; `record` is
// 0-based.
using PredictionSink =
    std::function<void(int record, const std::vector<double>& row)>;

// Told the number of records simulated so far, with R's generator stored
// (so that it may call R); empty for no report.
using ProgressReport = std::function<void(int done)>;

// Checks the inputs, then simulates one curve per record; with the
// classic law exactly as predict does for the same records, dated depths (m, in order of depth),
// design depths (m) and minimum age (kyr BP), with the same draws in the
// same order from R's generator. With `progress`, prints the records left
// every 100 records as predict does; `report`, if set, is told the records
// done every `report_every` records and after the last. Throws Error for
// bad inputs (naming the record or depth) and for the failures predict
// reports.
void predict_in_memory(const MemoryRecords& records,
                       const std::vector<double>& dated,
                       const std::vector<double>& design, double minimum_age,
                       bool progress, const PredictionSink& sink,
                       const ProgressReport& report = ProgressReport(),
                       int report_every = 1);

}  // namespace sl

#endif
