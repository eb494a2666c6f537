// The upward walk above the first dated depth, drawn directly from its law
// given that no design depth above that depth is younger than the minimum
// age: the law the redrawing of extrapolate_above() samples by trial, with
// no limit on the number of trials.
#ifndef SEDALITH_PREDICTION_CONDITIONED_WALK_H
#define SEDALITH_PREDICTION_CONDITIONED_WALK_H

#include <vector>

#include "prediction/record.h"
#include "prediction/window.h"

namespace sl {

// The knots of a walk up from the dated depth, as distances above it (m)
// and the ages it has lost there (kyr); knot 0 is (0, 0). The last knot
// lies at `reach` or beyond.
struct WalkKnots {
  std::vector<double> distance;
  std::vector<double> decrease;
};

// Draws the knots of the upward walk (Poisson depth events at rate
// rates.events, the first skipped, a gamma increment per event; at most
// kWalkKnots knots) that reach `reach` > 0 m above the dated depth having
// lost at most `budget` > 0 kyr there, the age being linear between knots.
// Returns false when that event is too improbable to be told from 0 in
// doubles, or to be drawn in a bounded number of trials.
bool draw_conditioned_walk(double reach, double budget,
                           const AccumulationRates& rates, WalkKnots& knots);

// As extrapolate_above(), the same law of the ages of the design depths
// from the surface to `top`, without redraws: the walk is drawn from its
// law given the minimum age (which can hold whenever `top_age` is older
// than the minimum age). A record whose top age is not older than the
// minimum age has the minimum age at every depth above (as the redrawing
// leaves it). A minimum age at or below -999 kyr, where ages beyond the
// walk's reach are kept as -999, is left to extrapolate_above().
void extrapolate_above_conditioned(double top, double top_age,
                                   const AccumulationRates& rates,
                                   const DesignDepths& design,
                                   double minimum_age,
                                   std::vector<double>& prediction);

}  // namespace sl

#endif
