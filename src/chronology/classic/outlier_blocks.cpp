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
  std::vector<int> Chronology::*indicator;
  std::vector<double> Chronology::*shift;
  std::vector<IndicatorPrior> Sampler::*prior;
  double shift_scale;
  Targets Sampler::*indicator_targets;
  Targets Sampler::*shift_targets;
};

const Kind kKind1 = {&Chronology::J1, &Chronology::S1, &Sampler::indicator1_prior,
                     kShift1Scale, &Sampler::indicator1_targets,
                     &Sampler::shift1_targets};
const Kind kKind2 = {&Chronology::J2, &Chronology::S2, &Sampler::indicator2_prior,
                     kShift2Scale, &Sampler::indicator2_targets,
                     &Sampler::shift2_targets};

// Determination term of i with this kind's indicator and shift replaced.
double term_with(const Sampler& s, const Kind& kind, int i, int j, double x) {
  const Chronology& c = s.state;
  int j1 = c.J1[i], j2 = c.J2[i];
  double s1 = c.S1[i], s2 = c.S2[i];
  if (&kind == &kKind1) {
    j1 = j;
    s1 = x;
  } else {
    j2 = j;
    s2 = x;
  }
  return s.determination_term(i, c.ages[i], j1, s1, j2, s2);
}

double indicator_target(const Sampler& s, const Kind& kind, int i, int j) {
  const double shift = (s.state.*kind.shift)[i];
  return term_with(s, kind, i, j, shift) + (s.*kind.prior)[i][j];
}

double shift_target(const Sampler& s, const Kind& kind, int i, double x) {
  const int j = (s.state.*kind.indicator)[i];
  return term_with(s, kind, i, j, x) +
         Rf_dnorm4(x, 0, kind.shift_scale * s.dets.error[i], 1);
}

void update_indicators(Sampler& s, const Kind& kind, int k) {
  std::vector<int>& J = s.state.*kind.indicator;
  Targets& t = s.*kind.indicator_targets;
  for (int v = 0; v < s.n; ++v) {
    const int i = visited_determination(k, v, s.n);
    const int flipped = J[i] == 0 ? 1 : 0;
    if (k == 0) t.cached[i] = indicator_target(s, kind, i, J[i]);
    t.proposal[i] = indicator_target(s, kind, i, flipped);
    J[i] = static_cast<int>(
        UpdateMCMC(t.proposal[i], t.cached[i], flipped, J[i], 1));
    if (J[i] == flipped) t.cached[i] = t.proposal[i];
  }
}

void update_shifts(Sampler& s, const Kind& kind, int k) {
  std::vector<double>& S = s.state.*kind.shift;
  const std::vector<int>& J = s.state.*kind.indicator;
  Targets& t = s.*kind.shift_targets;
  for (int v = 0; v < s.n; ++v) {
    const int i = visited_determination(k, v, s.n);
    if (k == 0) t.cached[i] = shift_target(s, kind, i, S[i]);
    // A shift moves only while its indicator says it applies.
    if (J[i] != 1) continue;
    const double step = kind.shift_scale * s.dets.error[i];
    // Keeps age plus shift inside the curve.
    const double lo = -s.state.ages[i];
    const double hi = kOldestAge - s.state.ages[i];
    const double current = S[i];
    const double proposed = truncatedwalk(current, step, lo, hi);
    const double rat = truncatedrat(current, step, lo, hi, proposed);
    t.proposal[i] = shift_target(s, kind, i, proposed);
    S[i] = UpdateMCMC(t.proposal[i], t.cached[i], proposed, current, rat);
    if (S[i] == proposed) t.cached[i] = t.proposal[i];
  }
}

}  // namespace

void update_indicators1(Sampler& s, int k) { update_indicators(s, kKind1, k); }
void update_shifts1(Sampler& s, int k) { update_shifts(s, kKind1, k); }
void update_indicators2(Sampler& s, int k) { update_indicators(s, kKind2, k); }
void update_shifts2(Sampler& s, int k) { update_shifts(s, kKind2, k); }

}  // namespace sl
