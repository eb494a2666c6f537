// Free random walks of the accumulation process beyond the dated depths:
// up from the first towards the surface, down from the last to the deepest
// design depth.
#ifndef SEDALITH_PREDICTION_EXTRAPOLATION_H
#define SEDALITH_PREDICTION_EXTRAPOLATION_H

#include <vector>

#include "prediction/record.h"
#include "prediction/window.h"

namespace sl {

// Knots of one walk, knot 0 at the dated depth.
constexpr int kWalkKnots = 1000;
// Upward walks redrawn at most this many times before ages are raised.
constexpr int kMaxRedraws = 500;

// Design depths from the surface (0) to `top` (the first dated depth, age
// `top_age`): ages of the upward walk, redrawn while any is younger than
// `minimum_age`. Draws nothing when no design depth is there.
void extrapolate_above(double top, double top_age,
                       const AccumulationRates& rates,
                       const DesignDepths& design, double minimum_age,
                       std::vector<double>& prediction);

// One upward walk over `window` (the design depths from the surface to
// `top`), its ages younger than `minimum_age` raised to it: what the
// redrawing above ends with when no redraw keeps to the minimum age.
void extrapolate_above_raised(double top, double top_age,
                              const AccumulationRates& rates, Window& window,
                              double minimum_age);

// Design depths from `bottom` (the last dated depth, age `bottom_age`) to
// the last design depth listed: ages of the downward walk. Draws nothing
// when no design depth is there.
void extrapolate_below(double bottom, double bottom_age,
                       const AccumulationRates& rates,
                       const DesignDepths& design,
                       std::vector<double>& prediction);

// For fits of the default sampler: as extrapolate_below(), the same draws
// wherever its 1000 knots reach the deepest design depth, and, for design
// depths at most kReachingDepth below the last dated depth, a walk that
// goes on (up to kMaxBelowKnots knots) where they do not, so that a record
// of many small events still reaches the depths below its last date.
// Deeper design depths keep the 1000 knots' reach (ages beyond it NA).
constexpr double kReachingDepth = 10;  // m
constexpr std::size_t kMaxBelowKnots = 1000000;
void extrapolate_below_reaching(double bottom, double bottom_age,
                                const AccumulationRates& rates,
                                const DesignDepths& design,
                                std::vector<double>& prediction);

}  // namespace sl

#endif
