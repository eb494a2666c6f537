// Age block: each visit moves one age by a random walk bounded by its
// neighbours (0 above the shallowest, 26 below the deepest), so the
// chronology never reverses.
#include "chronology/classic/blocks.h"
#include "kernels/kernels.h"

namespace sl {

namespace {

constexpr double kAgeStep = 0.1;  // kyr

}  // namespace

void update_ages(Sampler& s, int k) {
  Chronology& c = s.state;
  const int n = s.n;
  const double* logs = s.interval_logs.data();
  for (int v = 0; v < n; ++v) {
    const int i = visited_determination(k, v, n);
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
    const double rat = truncatedrat(current, kAgeStep, lo, hi, proposed);

    // Only the intervals above (i - 1) and below (i) depend on this age.
    const int above = i - 1;
    const int below = i < n - 1 ? i : -1;
    double above_diff = 0, above_log = 0, below_diff = 0, below_log = 0;
    if (above >= 0) {
      above_diff = proposed - c.ages[i - 1];
      above_log = s.interval_log(above, above_diff);
    }
    if (below >= 0) {
      below_diff = c.ages[i + 1] - proposed;
      below_log = s.interval_log(below, below_diff);
    }

    // The determination term first, then every interval in turn.
    double& cached = s.age_targets.cached[i];
    double& proposal = s.age_targets.proposal[i];
    if (k == 0) {
      double total = s.determination_term(i, current, c.outlier1[i], c.shift1[i],
                                          c.outlier2[i], c.shift2[i]);
      for (int j = 0; j < n - 1; ++j) total += logs[j];
      cached = total;
    }
    // The same order with the two changed intervals (i - 1 and i, where
    // they exist) in their places.
    double total = s.determination_term(i, proposed, c.outlier1[i], c.shift1[i],
                                        c.outlier2[i], c.shift2[i]);
    const int first = above >= 0 ? above : i;
    for (int j = 0; j < first; ++j) total += logs[j];
    if (above >= 0) total += above_log;
    if (below >= 0) total += below_log;
    for (int j = i + 1; j < n - 1; ++j) total += logs[j];
    proposal = total;

    c.ages[i] = UpdateMCMC(proposal, cached, proposed, current, rat);
    if (c.ages[i] == proposed) {
      cached = proposal;
      if (above >= 0) {
        c.age_diffs[above] = above_diff;
        s.interval_logs[above] = above_log;
      }
      if (below >= 0) {
        c.age_diffs[below] = below_diff;
        s.interval_logs[below] = below_log;
      }
    }
  }
}

}  // namespace sl
