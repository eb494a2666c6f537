// Accumulation mean and dispersion: one bounded random-walk step each per
// iteration, the mean first; the dispersion sees the mean just chosen.
#include "chronology/classic/accumulation.h"
#include "chronology/classic/blocks.h"
#include "kernels/kernels.h"

#include <Rmath.h>

namespace sl {

namespace {

constexpr double kMeanStep = 0.5;
constexpr double kDispersionStep = 0.01;
constexpr double kParameterLower = 0;
constexpr double kParameterUpper = 1e7;
// Gamma prior on the reciprocal of either parameter (no Jacobian).
constexpr double kPriorShape = 0.01;
constexpr double kPriorScale = 100;

double prior(double x) { return Rf_dgamma(1 / x, kPriorShape, kPriorScale, 1); }

// The interval sum in order, from 0, then the prior.
double parameter_target(const std::vector<double>& logs, double x) {
  double total = 0;
  for (double l : logs) total += l;
  return total + prior(x);
}

// One step for the mean (`is_mean`) or the dispersion. A proposal changes
// every interval: they are evaluated into trial_logs, which become the
// present ones when it is taken.
void update_parameter(Sampler& s, int k, bool is_mean, double step,
                      Targets& t) {
  Chronology& c = s.state;
  double& x = is_mean ? c.mean : c.dispersion;
  const double proposed = truncatedwalk(x, step, kParameterLower, kParameterUpper);
  const double rat =
      truncatedrat(x, step, kParameterLower, kParameterUpper, proposed);
  if (k == 0) t.cached[0] = parameter_target(s.interval_logs, x);
  const double mean = is_mean ? proposed : c.mean;
  const double dispersion = is_mean ? c.dispersion : proposed;
  for (int j = 0; j < s.n - 1; ++j) {
    s.trial_interval(j, mean, dispersion, !is_mean);
  }
  t.proposal[0] = parameter_target(s.trial_logs, proposed);
  x = UpdateMCMC(t.proposal[0], t.cached[0], proposed, x, rat);
  if (x == proposed) {
    t.cached[0] = t.proposal[0];
    s.take_trial();
  }
}

}  // namespace

void update_accumulation_mean(Sampler& s, int k) {
  update_parameter(s, k, true, kMeanStep, s.mean_targets);
}

void update_accumulation_dispersion(Sampler& s, int k) {
  update_parameter(s, k, false, kDispersionStep, s.dispersion_targets);
}

}  // namespace sl
