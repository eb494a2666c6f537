// Age block: each visit moves one age by a random walk bounded by its
// neighbours (0 above the shallowest, 26 below the deepest), so the
// chronology never reverses.
#include "chronology/accumulation.h"
#include "chronology/blocks.h"
#include "kernels/kernels.h"

namespace sl {

namespace {

constexpr double kAgeStep = 0.1;  // kyr

// Determination term of i at `age` (its present outlier state), then each
// interval of `age_diffs` added in turn.
double age_target(const Sampler& s, int i, double age,
                  const std::vector<double>& age_diffs) {
  const Chronology& c = s.state;
  const double term =
      s.determination_term(i, age, c.J1[i], c.S1[i], c.J2[i], c.S2[i]);
  return add_accumulation_terms(term, age_diffs.data(), s.depth_diffs.data(),
                                s.n - 1, c.mean, c.dispersion);
}

}  // namespace

void update_ages(Sampler& s, int k) {
  Chronology& c = s.state;
  const int n = s.n;
  for (int v = 0; v < n; ++v) {
    const int i = visited_determination(k, v, n);
    s.proposal_ages = c.ages;
    double lo, hi;
    if (i == 0) {
      lo = kYoungestAge;
      hi = c.ages[1];
    } else if (i == n - 1) {
      lo = c.ages[n - 2];
      hi = kOldestAge;
    } else {
      lo = c.ages[i - 1];
      hi = c.ages[i + 1];
    }
    const double current = c.ages[i];
    const double proposed = truncatedwalk(current, kAgeStep, lo, hi);
    s.proposal_ages[i] = proposed;
    const double rat = truncatedrat(current, kAgeStep, lo, hi, proposed);
    diff(s.proposal_ages.data(), &s.n, s.proposal_diffs.data());

    double& cached = s.age_targets.cached[i];
    double& proposal = s.age_targets.proposal[i];
    if (k == 0) cached = age_target(s, i, current, c.age_diffs);
    proposal = age_target(s, i, proposed, s.proposal_diffs);
    c.ages[i] = UpdateMCMC(proposal, cached, proposed, current, rat);
    if (c.ages[i] == proposed) {
      cached = proposal;
      diff(c.ages.data(), &s.n, c.age_diffs.data());
    }
  }
}

}  // namespace sl
