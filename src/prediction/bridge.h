// The bridge between two consecutive dated depths: a Poisson number of
// accumulation events at uniform depths, each adding a gamma age
// increment, scaled so that the curve joins the two dated ages.
#ifndef SEDALITH_PREDICTION_BRIDGE_H
#define SEDALITH_PREDICTION_BRIDGE_H

#include <vector>

#include "prediction/record.h"
#include "prediction/window.h"

namespace sl {

struct Interval {
  int index;          // k: from dated depth k to k + 1 (0-based)
  double top;         // d[k], m
  double bottom;      // d[k+1], m
  double difference;  // d[k+1] - d[k] as `diff` gave it
  double top_age;     // a[k], kyr BP
  double bottom_age;  // a[k+1], kyr BP
};

// Draws one bridge over `interval` (1 Poisson, N uniform, N + 1 gamma
// variates, inside the caller's generator bracket) and writes the ages of
// the design depths in it into `prediction`. `record` (1-based) only names
// the record in the error thrown when the event count exceeds an int.
void bridge_interval(const Interval& interval, const AccumulationRates& rates,
                     const DesignDepths& design,
                     std::vector<double>& prediction, int record);

}  // namespace sl

#endif
