#include "chronology/accumulation.h"

#include <cmath>

#include "kernels/kernels.h"

namespace sl {

namespace {
// The power of the depth difference in an interval's dispersion: 1.2 - 1 as
// the double it evaluates to (0.19999999999999996), not the double nearest
// 0.2.
constexpr double kDepthExponent = kTweediePower - 1;
}  // namespace

double add_accumulation_terms(double total, const double* age_diffs,
                              const double* depth_diffs, int count,
                              double mean, double dispersion) {
  for (int j = 0; j < count; ++j) {
    const double h = depth_diffs[j];
    total += std::log(dtweediep1(age_diffs[j], kTweediePower, mean * h,
                                 dispersion / std::pow(h, kDepthExponent)));
  }
  return total;
}

double dlogaccumulation(const double* age_diffs, const double* depth_diffs,
                        int count, double mean, double dispersion) {
  return add_accumulation_terms(0.0, age_diffs, depth_diffs, count, mean,
                                dispersion);
}

}  // namespace sl
