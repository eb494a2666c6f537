/*
 * Scores one interval as the log of a density computed on the natural scale, so a density that
 * underflows to zero gives -Inf.
 */
#include "chronology/accumulation.h"

#include <cmath>

#include "kernels/kernels.h"
#include "kernels/tweedie_series.h"

namespace sl {

double interval_log_density(double age_diff, double h, double depth_power,
                            double mean, double dispersion,
                            TweedieTerms* terms) {
  return std::log(tweedie_p1_density(age_diff, kTweediePower, mean * h,
                                     dispersion / depth_power, terms));
}

}  // namespace sl
