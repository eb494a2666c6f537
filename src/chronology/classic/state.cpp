/*
 * Checks the sampler's inputs and builds its starting state. The constructor turns the radiocarbon
 * ages into ordered starting ages, takes their differences, then evaluates every interval as a
 * trial and adopts it, which fills the interval logs and parameters that later proposals are
 * compared with. check_determinations must run before construction, as run_sedalith does, because
 * the powers, logs and integer sort rely on the depths, priors and ages it accepts.
 */
#include "chronology/classic/state.h"

#include <cmath>
#include <cstdlib>

#include "host/error.h"
#include "host/radiocarbon.h"
#include "kernels/kernels.h"

namespace sl {

namespace {

// Starting ages are sorted as whole millionths of a kyr.
constexpr double kSortScale = 1000000;

// The i-th smallest radiocarbon age becomes the starting age of the i-th
// determination in depth order.
std::vector<double> sorted_starting_ages(const std::vector<double>& ages) {
  std::vector<int> scaled(ages.size());
  for (std::size_t i = 0; i < ages.size(); ++i) {
    // The cast cuts off digits beyond a millionth: 1.2345678 becomes 1234567 and comes back as
    // 1.234567. An int ends near 2147 kyr at this scale, so ages need a bound before they get
    // here.
    scaled[i] = static_cast<int>(ages[i] * kSortScale);
  }
  std::qsort(scaled.data(), scaled.size(), sizeof(int), compare);
  std::vector<double> sorted(ages.size());
  for (std::size_t i = 0; i < ages.size(); ++i) {
    sorted[i] = scaled[i] / kSortScale;
  }
  return sorted;
}

}  // namespace

Sampler::Sampler(const CalibrationCurve& curve_, const Determinations& dets_)
    : curve(curve_),
      dets(dets_),
      n(dets_.size()),
      depth_diffs(n - 1),
      depth_powers(n - 1),
      interval_logs(n - 1),
      interval_params(n - 1),
      trial_logs(n - 1),
      trial_params(n - 1),
      tweedie(kTweediePower),
      outlier1_prior(n),
      outlier2_prior(n),
      age_targets(n),
      outlier1_targets(n),
      shift1_targets(n),
      outlier2_targets(n),
      shift2_targets(n),
      mean_targets(1),
      dispersion_targets(1) {
  diff(dets.depth.data(), &n, depth_diffs.data());
  state.ages = sorted_starting_ages(dets.age);
  state.age_diffs.resize(n - 1);
  // trial_interval reads state.age_diffs, so the differences must be in place before the loop.
  diff(state.ages.data(), &n, state.age_diffs.data());
  for (int j = 0; j < n - 1; ++j) {
    depth_powers[j] = std::pow(depth_diffs[j], kDepthExponent);
    // The last argument is false because interval_params holds no evaluated mean part to reuse
    // yet.
    trial_interval(j, state.mean, state.dispersion, false);
  }
  take_trial();
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 2; ++j) {
      // Both indicator values are tabulated here, so no update needs a logarithm for them: a prior
      // of 0.05 gives ln 0.95 for j = 0 and ln 0.05 for j = 1.
      outlier1_prior[i][j] = dlogbinom(j, 1, dets.prior1[i]);
      outlier2_prior[i][j] = dlogbinom(j, 1, dets.prior2[i]);
    }
  }
  state.outlier1.assign(n, 0);
  state.shift1.assign(n, 0.0);
  state.outlier2.assign(n, 0);
  state.shift2.assign(n, 0.0);
}

// The age and outlier values are arguments, not read from the state, so a proposal can be
// evaluated before it is stored.
double Sampler::determination_term(int i, double age, int outlier1,
                                   double shift1, int outlier2,
                                   double shift2) const {
  return dlogradiocarbon(dets.age[i], dets.error[i], age, curve, outlier1,
                         shift1, outlier2, shift2);
}

// Throws at the first determination that fails, testing depth, error, priors and age in that
// order.
void check_determinations(const Determinations& d) {
  for (int i = 0; i < d.size(); ++i) {
    const std::string shown = shortened(d.lab_code[i]);
    const char* lab = shown.c_str();
    // The tests are written as negated comparisons so that NaN fails them too. Equal depths are
    // refused as well, since they would give a depth difference of 0.
    if (i > 0 && !(d.depth[i] > d.depth[i - 1])) {
      // Messages count determinations from 1, so i names the one above, and they convert metres to
      // cm and kyr to years: a depth of 1.5 is shown as 150 cm.
      throw Error(format(
          "determination %d (%s): its depth of %g cm is not below the %g cm "
          "of determination %d (%s); depths must increase strictly down the "
          "file",
          i + 1, lab, d.depth[i] * 100, d.depth[i - 1] * 100, i,
          shortened(d.lab_code[i - 1]).c_str()));
    }
    if (!(d.error[i] > 0)) {
      throw Error(format(
          "determination %d (%s): its radiocarbon error of %g years must be "
          "greater than 0",
          i + 1, lab, d.error[i] * 1000));
    }
    const double priors[] = {d.prior1[i], d.prior2[i]};
    for (int kind = 0; kind < 2; ++kind) {
      if (!(priors[kind] > 0 && priors[kind] < 1)) {
        throw Error(format(
            "determination %d (%s): its prior probability of outlier kind %d "
            "is %g; it must lie strictly between 0 and 1",
            i + 1, lab, kind + 1, priors[kind]));
      }
    }
    // Both ends are allowed. Sorting only reorders these ages, so checking them here covers the
    // starting ages.
    if (!(d.age[i] >= kYoungestAge && d.age[i] <= kOldestAge)) {
      throw Error(format(
          "determination %d (%s): its radiocarbon age of %g years, read as "
          "a starting calendar age, lies outside the allowed %g to %d "
          "years BP",
          i + 1, lab, d.age[i] * 1000, kYoungestAge * 1000, kCurveLastYear));
    }
  }
}

}  // namespace sl
