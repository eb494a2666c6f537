// The bridge between two consecutive dated depths as the model of the
// default sampler has it: the ages between follow, given the two dated
// ages, a curve whose expected rate is the same at every depth of the
// interval.
#ifndef SEDALITH_PREDICTION_FLAT_BRIDGE_H
#define SEDALITH_PREDICTION_FLAT_BRIDGE_H

#include <vector>

#include "prediction/bridge.h"
#include "prediction/record.h"
#include "prediction/window.h"

namespace sl {

// Over an interval of length D the model's age difference is the sum of
// n = 1 + N gamma(alpha, theta) increments, N Poisson with mean lambda D.
// The bridge draws N from its law given the interval's age difference A
// (the Poisson weight times the gamma(n alpha) density at A), N event
// depths uniform in the interval, and gives the segment of length L
// between two knots the share of A of a gamma(c L / D) variate among those
// of all segments, c = n alpha / (alpha + 1): a gamma process of total
// shape c seen at the events, ages linear between them. The expected age
// at every depth lies on the straight line between the dated ages,
// whatever N and the events, so that the expected rate is flat (with
// shares that ignore the segments' lengths, as bridge_interval() gives
// them, a depth next to a dated depth falls in a shorter segment on
// average than one in mid-interval, and its rate is higher). The share of
// A reached at a fraction x of the interval has variance x (1 - x) /
// (c + 1), which for many events is that of n gamma(alpha) increments at
// uniform depths, 1 / n + (1 - 1 / n) / (n alpha + 1): the bridge is as
// variable as the model's events. An interval that holds none of the
// design depths is left undrawn: it fills nothing and takes no random
// numbers. `record` (1-based) names the record in errors.
void flat_bridge_interval(const Interval& interval,
                          const AccumulationRates& rates,
                          const DesignDepths& design,
                          std::vector<double>& prediction, int record);

// The event count of the bridge given the age difference `span` > 0 over
// an interval of Poisson mean `mu` > 0 (one uniform variate, by
// inversion). Throws Error when the count does not fit an int.
int draw_bridge_events(double mu, double span, const AccumulationRates& rates,
                       const Interval& interval, int record);

}  // namespace sl

#endif
