/*
 * Scales the per-metre parameters to one depth interval, then scores an age difference against the
 * result.
 */
#include "chronology/classic/accumulation.h"

#include <cmath>

#include "kernels/kernels.h"
#include "kernels/tweedie_series.h"

namespace sl {

P1Parameters interval_parameters(const TweediePower& power, double h,
                                 double depth_power, double mean,
                                 double dispersion) {
  // Tweedie variance is dispersion times mean^p, so dividing by h^(p - 1) leaves phi m^p h, which
  // doubles when h doubles.
  return tweedie_p1_parameters(power, mean * h, dispersion / depth_power);
}

P1Parameters interval_parameters(const TweediePower& power, double h,
                                 double depth_power, double mean,
                                 double dispersion,
                                 const P1Parameters& same_mean) {
  // `same_mean` must come from the same power, h and mean.
  return tweedie_p1_parameters(power, mean * h, same_mean,
                               dispersion / depth_power);
}

double interval_log_density(const TweediePower& power, const P1Parameters& at,
                            double age_diff, TweedieTerms* terms) {
  // A zero density becomes minus infinity.
  return std::log(tweedie_p1_density(power, at, age_diff, terms));
}

}  // namespace sl
