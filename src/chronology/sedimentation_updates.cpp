// Accumulation mean and dispersion: one bounded random-walk step each per
// iteration, the mean first; the dispersion sees the mean just chosen.
#include "chronology/accumulation.h"
#include "chronology/blocks.h"
#include "kernels/kernels.h"

#include <Rmath.h>

namespace sl {

namespace {

constexpr double kMeanStep = 0.5;
constexpr double kDispersionStep = 0.01;
// The prior is taken at 1 / x, which is infinite for a parameter of exactly 0.
constexpr double kParameterLower = 0;
constexpr double kParameterUpper = 1e7;
// Gamma prior on the reciprocal of either parameter (no Jacobian).
constexpr double kPriorShape = 0.01;
// Shape 0.01 with scale 100 gives the reciprocal a prior mean of 1 and a variance of 100.
constexpr double kPriorScale = 100;

// x repeats whichever of mean and dispersion is being updated, since the prior covers that one
// alone. The final 1 asks for the log density, so the two terms add.
double parameter_target(const Sampler& s, double mean, double dispersion,
                        double x) {
  return dlogaccumulation(s.state.age_diffs.data(), s.depth_diffs.data(),
                          s.n - 1, mean, dispersion) +
         Rf_dgamma(1 / x, kPriorShape, kPriorScale, 1);
}

}  // namespace

void update_accumulation_mean(Sampler& s, int k) {
  double& m = s.state.mean;
  // m refers into the state while d is a copy: assigning m below changes the chronology, and the
  // dispersion stays fixed for this step.
  const double d = s.state.dispersion;
  Targets& t = s.mean_targets;
  const double proposed =
      truncatedwalk(m, kMeanStep, kParameterLower, kParameterUpper);
  // rat needs the present value, so it is computed before m is overwritten.
  const double rat =
      truncatedrat(m, kMeanStep, kParameterLower, kParameterUpper, proposed);
  if (k == 0) t.cached[0] = parameter_target(s, m, d, m);
  t.proposal[0] = parameter_target(s, proposed, d, proposed);
  m = UpdateMCMC(t.proposal[0], t.cached[0], proposed, m, rat);
  // Acceptance is recognised by exact equality, which relies on UpdateMCMC handing back the
  // proposal unrounded.
  if (m == proposed) t.cached[0] = t.proposal[0];
}

void update_accumulation_dispersion(Sampler& s, int k) {
  const double m = s.state.mean;
  double& d = s.state.dispersion;
  Targets& t = s.dispersion_targets;
  const double proposed =
      truncatedwalk(d, kDispersionStep, kParameterLower, kParameterUpper);
  const double rat = truncatedrat(d, kDispersionStep, kParameterLower,
                                  kParameterUpper, proposed);
  if (k == 0) t.cached[0] = parameter_target(s, m, d, d);
  // The proposed dispersion goes in twice, once for the intervals and once for its prior.
  t.proposal[0] = parameter_target(s, m, proposed, proposed);
  d = UpdateMCMC(t.proposal[0], t.cached[0], proposed, d, rat);
  if (d == proposed) t.cached[0] = t.proposal[0];
}

}  // namespace sl
