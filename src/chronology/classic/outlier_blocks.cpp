// Outlier model: per determination and kind an indicator (flipped) and a
// shift of the curve (random walk), each scored by the determination term
// and its own prior.
#include <vector>

#include "chronology/classic/blocks.h"
#include "kernels/kernels.h"

#include <Rmath.h>

namespace sl {

namespace {

// Prior sd of a shift, and step of its walk, per unit radiocarbon error.
constexpr double kShift1Scale = 1.4142135623730951;  // sqrt(2)
constexpr double kShift2Scale = 10;

// What distinguishes the two kinds.
struct Kind {
  std::vector<int> Chronology::*outlier;
  std::vector<double> Chronology::*shift;
  std::vector<IndicatorPrior> Sampler::*prior;
  double shift_scale;
  Targets Sampler::*outlier_targets;
  Targets Sampler::*shift_targets;
};

const Kind kKind1 = {&Chronology::outlier1, &Chronology::shift1,
                     &Sampler::outlier1_prior, kShift1Scale,
                     &Sampler::outlier1_targets, &Sampler::shift1_targets};
const Kind kKind2 = {&Chronology::outlier2, &Chronology::shift2,
                     &Sampler::outlier2_prior, kShift2Scale,
                     &Sampler::outlier2_targets, &Sampler::shift2_targets};

// Determination term of i with this kind's indicator and shift replaced.
double term_with(const Sampler& s, const Kind& kind, int i, int j, double x) {
  const Chronology& c = s.state;
  int outlier1 = c.outlier1[i], outlier2 = c.outlier2[i];
  double shift1 = c.shift1[i], shift2 = c.shift2[i];
  if (&kind == &kKind1) {
    outlier1 = j;
    shift1 = x;
  } else {
    outlier2 = j;
    shift2 = x;
  }
  return s.determination_term(i, c.ages[i], outlier1, shift1, outlier2, shift2);
}

double indicator_target(const Sampler& s, const Kind& kind, int i, int j) {
  const double shift = (s.state.*kind.shift)[i];
  return term_with(s, kind, i, j, shift) + (s.*kind.prior)[i][j];
}

double shift_target(const Sampler& s, const Kind& kind, int i, double x) {
  const int j = (s.state.*kind.outlier)[i];
  return term_with(s, kind, i, j, x) +
         Rf_dnorm4(x, 0, kind.shift_scale * s.dets.error[i], 1);
}

void update_outliers(Sampler& s, const Kind& kind, int k) {
  std::vector<int>& outlier = s.state.*kind.outlier;
  Targets& t = s.*kind.outlier_targets;
  for (int v = 0; v < s.n; ++v) {
    const int i = visited_determination(k, v, s.n);
    const int flipped = outlier[i] == 0 ? 1 : 0;
    if (k == 0) t.cached[i] = indicator_target(s, kind, i, outlier[i]);
    t.proposal[i] = indicator_target(s, kind, i, flipped);
    outlier[i] = static_cast<int>(
        UpdateMCMC(t.proposal[i], t.cached[i], flipped, outlier[i], 1));
    if (outlier[i] == flipped) t.cached[i] = t.proposal[i];
  }
}

void update_shifts(Sampler& s, const Kind& kind, int k) {
  std::vector<double>& shift = s.state.*kind.shift;
  const std::vector<int>& outlier = s.state.*kind.outlier;
  Targets& t = s.*kind.shift_targets;
  for (int v = 0; v < s.n; ++v) {
    const int i = visited_determination(k, v, s.n);
    if (k == 0) t.cached[i] = shift_target(s, kind, i, shift[i]);
    // A shift moves only while its indicator says it applies.
    if (outlier[i] != 1) continue;
    const double step = kind.shift_scale * s.dets.error[i];
    // Keeps age plus shift inside the curve.
    const double lo = -s.state.ages[i];
    const double hi = kOldestAge - s.state.ages[i];
    const double current = shift[i];
    const double proposed = truncatedwalk(current, step, lo, hi);
    const double rat = truncatedrat(current, step, lo, hi, proposed);
    t.proposal[i] = shift_target(s, kind, i, proposed);
    shift[i] = UpdateMCMC(t.proposal[i], t.cached[i], proposed, current, rat);
    if (shift[i] == proposed) t.cached[i] = t.proposal[i];
  }
}

}  // namespace

void update_outlier1(Sampler& s, int k) { update_outliers(s, kKind1, k); }
void update_shift1(Sampler& s, int k) { update_shifts(s, kKind1, k); }
void update_outlier2(Sampler& s, int k) { update_outliers(s, kKind2, k); }
void update_shift2(Sampler& s, int k) { update_shifts(s, kKind2, k); }

}  // namespace sl
