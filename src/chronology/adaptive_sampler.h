// The adaptive chronology sampler: Metropolis-Hastings moves over the
// calendar ages of the dated depths (kept in depth order) and the two
// accumulation parameters, under the model of adaptive_model.h with the
// outlier indicators and shifts integrated out; indicators and shifts are
// drawn from their conditional distribution for each kept record.
//
// Every acceptance compares against the target of the current state (its
// per-date and per-interval terms are cached, and a cache is replaced only
// by the values computed for the state that is taken). Proposal scales
// adapt during the burn-in only and are then frozen, so the kept records
// come from a plain Metropolis-Hastings chain.
#ifndef SEDALITH_CHRONOLOGY_ADAPTIVE_SAMPLER_H
#define SEDALITH_CHRONOLOGY_ADAPTIVE_SAMPLER_H

#include <vector>

#include "chronology/adaptive_model.h"

namespace sl {
namespace adaptive {

struct Settings {
  int iterations = 0;
  int burn_in = 0;  // iterations 0 .. burn_in - 1 adapt; records above it
  int thinning = 1;
  double age_lower = 0;   // kyr BP: the youngest age allowed
  double age_upper = 26;  // kyr BP: the oldest
  Prior prior_mean;
  Prior prior_dispersion;
  bool fix_mean = false;
  bool fix_dispersion = false;
  // For tests of the tests: compare the accumulation moves against a
  // target cached when their parameter last moved, as a flawed sampler
  // would. Never set by the package.
  bool stale_target = false;
};

// Starting state; ages empty for a start drawn from the dates' calibrated
// densities (and the accumulation parameters near the dates' slope).
struct Start {
  std::vector<double> ages;  // kyr BP, depth order
  double mean = 0;           // kyr per m
  double dispersion = 0;
};

// Where the kept records go: column-major matrices of `records` rows.
struct Records {
  int records = 0;
  double* ages = nullptr;  // records x n, kyr BP
  int* outlier1 = nullptr;
  double* shift1 = nullptr;  // kyr (radiocarbon)
  int* outlier2 = nullptr;
  double* shift2 = nullptr;
  double* mean = nullptr;  // records
  double* dispersion = nullptr;
  double* log_density = nullptr;  // log posterior density (outliers summed)
};

// Moves, for the acceptance rates.
enum Move { kAgeWalk, kAgeCalibrated, kBlockShift, kMean, kDispersion,
            kRescale, kRidge, kEndAge, kMoves };
extern const char* const kMoveNames[kMoves];

struct Summary {
  double accepted[kMoves] = {0};
  double attempted[kMoves] = {0};
};

// Runs the sampler; throws Error on unusable inputs. `dates` in depth order.
Summary run(const std::vector<Date>& dates, const std::vector<Curve>& curves,
            const Settings& settings, const Start& start, Records& out);

}  // namespace adaptive
}  // namespace sl

#endif
