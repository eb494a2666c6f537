// The chronology sampler's state, its inputs and the work storage of its
// update blocks, all sized from the number of determinations at entry.
#ifndef SEDALITH_CHRONOLOGY_STATE_H
#define SEDALITH_CHRONOLOGY_STATE_H

#include <array>
#include <vector>

#include "host/inputs.h"
#include "chronology/classic/accumulation.h"
#include "kernels/tweedie_series.h"

namespace sl {

// Calendar ages live between the present and the end of the curve (kyr BP).
constexpr double kYoungestAge = 0;
constexpr double kOldestAge = kCurveLastYear / 1000.0;

constexpr double kStartingMean = 5.0;        // kyr per metre
constexpr double kStartingDispersion = 2.0;  // per metre

// The part of the state that a sample record holds.
struct Chronology {
  std::vector<double> ages;       // kyr BP, depth order, non-decreasing
  std::vector<double> age_diffs;  // ages[j+1] - ages[j]
  std::vector<int> outlier1;      // outlier indicators, kind 1
  std::vector<double> shift1;     // outlier shifts, kind 1 (kyr radiocarbon)
  std::vector<int> outlier2;      // outlier indicators, kind 2
  std::vector<double> shift2;     // outlier shifts, kind 2
  double mean = kStartingMean;
  double dispersion = kStartingDispersion;
};

// A block's log targets: the cached one of the current value and the one
// of its latest proposal, per determination (or a single pair).
struct Targets {
  std::vector<double> cached;
  std::vector<double> proposal;
  explicit Targets(int size) : cached(size, 0.0), proposal(size, 0.0) {}
};

// dlogbinom(j, 1, prior) of an indicator j = 0 and j = 1.
using IndicatorPrior = std::array<double, 2>;

struct Sampler {
  const CalibrationCurve& curve;
  const Determinations& dets;
  int n;
  std::vector<double> depth_diffs;  // m, fixed
  std::vector<double> depth_powers;  // depth_diffs^(p - 1), fixed
  Chronology state;

  // ln density of every interval for the present ages, mean and
  // dispersion: a proposal evaluates only the intervals it changes. The
  // targets are still summed term by term in interval order, so they are
  // the same doubles as a sum of freshly evaluated densities.
  std::vector<double> interval_logs;
  std::vector<P1Parameters> interval_params;  // their m- and phi-parts
  // The intervals under a proposal of the mean or the dispersion.
  std::vector<double> trial_logs;
  std::vector<P1Parameters> trial_params;
  TweedieTerms tweedie;

  // The indicators' log prior for both values, by determination: fixed.
  std::vector<IndicatorPrior> outlier1_prior;
  std::vector<IndicatorPrior> outlier2_prior;

  Targets age_targets;
  Targets outlier1_targets;
  Targets shift1_targets;
  Targets outlier2_targets;
  Targets shift2_targets;
  Targets mean_targets;
  Targets dispersion_targets;

  Sampler(const CalibrationCurve& curve, const Determinations& dets);

  // ln density of interval j at age difference `age_diff`, for the
  // present mean and dispersion.
  double interval_log(int j, double age_diff) {
    return interval_log_density(tweedie.power(), interval_params[j], age_diff,
                                &tweedie);
  }

  // Interval j under a trial mean and dispersion, into trial_params[j] and
  // trial_logs[j]; `same_mean` when the mean is the present one.
  void trial_interval(int j, double mean, double dispersion, bool same_mean) {
    trial_params[j] =
        same_mean ? interval_parameters(tweedie.power(), depth_diffs[j],
                                        depth_powers[j], mean, dispersion,
                                        interval_params[j])
                  : interval_parameters(tweedie.power(), depth_diffs[j],
                                        depth_powers[j], mean, dispersion);
    trial_logs[j] = interval_log_density(tweedie.power(), trial_params[j],
                                         state.age_diffs[j], &tweedie);
  }

  // The trial intervals become the present ones.
  void take_trial() {
    interval_logs.swap(trial_logs);
    interval_params.swap(trial_params);
  }

  // Determination term of i at calendar age `age` with the given outlier
  // values: (curve + outlier1 shift1) + outlier2 shift2 against y[i], e[i].
  double determination_term(int i, double age, int outlier1, double shift1,
                            int outlier2, double shift2) const;
};

// Rejects, before any output exists, inputs on which the sampler cannot
// run: non-increasing depths, priors outside (0, 1), non-positive errors,
// starting ages outside the curve.
void check_determinations(const Determinations& dets);

}  // namespace sl

#endif
