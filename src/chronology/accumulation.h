// The sedimentation model: each age difference between consecutive dated
// depths is a Tweedie variable (power 1.2, at least one gamma increment).
#ifndef SEDALITH_CHRONOLOGY_ACCUMULATION_H
#define SEDALITH_CHRONOLOGY_ACCUMULATION_H

namespace sl {

class TweedieTerms;

constexpr double kTweediePower = 1.2;

// The power of the depth difference in an interval's dispersion: 1.2 - 1 as
// the double it evaluates to (0.19999999999999996), not the double nearest
// 0.2.
constexpr double kDepthExponent = kTweediePower - 1;

// ln dtweediep1 of one interval of age difference `age_diff`, depth
// difference h and h^(p - 1) = `depth_power`: mean m h, dispersion
// phi / h^(p - 1), so that m and phi are per metre. The log-density of the
// model is the sum of these over the intervals, j = 0 first. `terms` (may be
// nullptr) only saves work.
double interval_log_density(double age_diff, double h, double depth_power,
                            double mean, double dispersion,
                            TweedieTerms* terms);

}  // namespace sl

#endif
