// The sedimentation model: each age difference between consecutive dated
// depths is a Tweedie variable (power 1.2, at least one gamma increment).
#ifndef SEDALITH_CHRONOLOGY_ACCUMULATION_H
#define SEDALITH_CHRONOLOGY_ACCUMULATION_H

#include "kernels/tweedie_series.h"

namespace sl {

// The power of the depth difference in an interval's dispersion: 1.2 - 1 as
// the double it evaluates to (0.19999999999999996), not the double nearest
// 0.2.
constexpr double kDepthExponent = kTweediePMinusOne;

// ln dtweediep1 of one interval: over depth difference h (and
// h^(p - 1) = `depth_power`) the mean is m h and the dispersion
// phi / h^(p - 1), so that m and phi are per metre. The log-density of the
// model is the sum of these over the intervals, j = 0 first.
//
// In two steps, for intervals whose mean and dispersion stay while their
// age difference moves: what depends on m and phi, then the density
// (`terms` may be nullptr; it only saves work).
P1Parameters interval_parameters(const TweediePower& power, double h,
                                 double depth_power, double mean,
                                 double dispersion);
// The same for a new dispersion at the mean of `same_mean`.
P1Parameters interval_parameters(const TweediePower& power, double h,
                                 double depth_power, double mean,
                                 double dispersion,
                                 const P1Parameters& same_mean);
double interval_log_density(const TweediePower& power, const P1Parameters& at,
                            double age_diff, TweedieTerms* terms);

}  // namespace sl

#endif
