// The sedimentation model: each age difference between consecutive dated
// depths is a Tweedie variable (power 1.2, at least one gamma increment).
#ifndef SEDALITH_CHRONOLOGY_ACCUMULATION_H
#define SEDALITH_CHRONOLOGY_ACCUMULATION_H

namespace sl {

constexpr double kTweediePower = 1.2;

// Adds ln dtweediep1 of every interval, j = 0 first, to `total` one term at
// a time. Over depth difference h the mean is m h and the dispersion
// phi / h^(p - 1): m and phi are per metre.
double add_accumulation_terms(double total, const double* age_diffs,
                              const double* depth_diffs, int count,
                              double mean, double dispersion);

// Log-density of the sedimentation model over all `count` intervals.
double dlogaccumulation(const double* age_diffs, const double* depth_diffs,
                        int count, double mean, double dispersion);

}  // namespace sl

#endif
