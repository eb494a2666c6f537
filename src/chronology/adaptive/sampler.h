// The adaptive chronology sampler: Metropolis-Hastings moves over the
// calendar ages of the dated depths (kept in depth order) and the
// accumulation parameters, under the model of model.h with the
// outlier indicators and shifts integrated out; indicators and shifts are
// drawn from their conditional distribution for each kept record.
//
// The core is a chain of nodes, one per depth with an age: a depth with
// one or more dates (replicates share the node's age), or a depth that
// only marks a change (a hiatus, a boundary). Between consecutive nodes
// lies an interval: an accumulation interval of one section, whose age
// difference follows the accumulation model with that section's mean and
// dispersion, or a gap, the hiatus itself, of zero depth and an age
// difference uniform between 0 and its largest value.
//
// Conflicting dates (two series at the same or nearby depths, thousands
// of years apart) make modes of the posterior, one per reading of which
// dates are the outliers, each with its own block of ages; a reading move
// jumps one dated depth between its dates' ages and the ages its
// neighbours give it, stretching or shifting the ages about it along.
//
// Every acceptance compares against the target of the current state (its
// per-node and per-interval terms are cached, and a cache is replaced only
// by the values computed for the state that is taken). Proposal scales
// adapt during the burn-in only and are then frozen, so the kept records
// come from a plain Metropolis-Hastings chain.
#ifndef SEDALITH_CHRONOLOGY_ADAPTIVE_SAMPLER_H
#define SEDALITH_CHRONOLOGY_ADAPTIVE_SAMPLER_H

#include <functional>
#include <string>
#include <vector>

#include "chronology/adaptive/model.h"

namespace sl {
namespace adaptive {

// The structure of a core: `node_depth` (m) per node in depth order;
// per interval between nodes j and j + 1, its section (accumulation
// interval) or -1 for a gap, and for a gap its largest age difference.
struct Structure {
  std::vector<double> node_depth;
  std::vector<int> section;
  std::vector<double> gap_max;  // kyr, for gaps
  int sections = 1;
};

struct Settings {
  int iterations = 0;  // the chain stops before this iteration
  int burn_in = 0;  // iterations 0 .. burn_in - 1 adapt; records above it
  int thinning = 1;
  double age_lower = 0;   // kyr BP: the youngest age allowed
  double age_upper = 26;  // kyr BP: the oldest
  std::vector<Prior> prior_mean;        // one per section
  std::vector<Prior> prior_dispersion;  // one per section
  bool fix_mean = false;
  bool fix_dispersion = false;
  // The law of the age difference over an accumulation interval.
  AccumulationModel model = AccumulationModel::kTweedie;
  // For tests of the tests: compare the accumulation moves against a
  // target cached when their parameter last moved, as a flawed sampler
  // would. Never set by the package.
  bool stale_target = false;
  // If set, told the iterations done every `report_every` iterations and
  // after the last, with R's generator stored (so that it may call R).
  std::function<void(int done)> report;
  int report_every = 1;
};

// The state of a chain between two calls: everything the chain carries
// from one iteration to the next (the iteration it goes on from, its ages
// and parameters with their cached terms, the proposal scales and their
// adaptation, the acceptance counts), as named vectors of numbers so that
// the binding moves it across as a list without knowing its fields, and a
// new part of the sampler's state is one more name. R's generator is not
// in it: the caller keeps the generator's state beside it.
struct ChainState {
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
  bool empty() const { return names.empty(); }
  void put(const std::string& name, std::vector<double> value);
  // Throws Error if the state has no field `name`.
  const std::vector<double>& get(const std::string& name) const;
};

// Starting state; ages empty for a start drawn from the dates' calibrated
// densities (and the accumulation parameters near the dates' slope). With
// `resume` not empty, the chain goes on from that state instead (a run
// then gives the same records as one run over all the iterations, if R's
// generator is where the earlier run left it).
struct Start {
  std::vector<double> ages;        // kyr BP, per node
  std::vector<double> mean;        // kyr per m, per section
  std::vector<double> dispersion;  // per section
  ChainState resume;
};

// Where the kept records go: column-major matrices of `records` rows.
struct Records {
  int records = 0;
  double* ages = nullptr;  // records x nodes, kyr BP
  int* outlier1 = nullptr;  // records x dates
  double* shift1 = nullptr;  // kyr (radiocarbon)
  int* outlier2 = nullptr;
  double* shift2 = nullptr;
  double* mean = nullptr;  // records x sections
  double* dispersion = nullptr;
  double* log_density = nullptr;  // records: log posterior (outliers summed)
};

// Moves, for the acceptance rates.
enum Move { kAgeWalk, kAgeCalibrated, kBlockShift, kMean, kDispersion,
            kRescale, kRidge, kEndAge, kReading, kRidgeJump, kMoves };
extern const char* const kMoveNames[kMoves];

struct Summary {
  double accepted[kMoves] = {0};
  double attempted[kMoves] = {0};
  ChainState state;  // where the chain ended, to resume it
};

// Runs the sampler; throws Error on unusable inputs. `dates` in depth
// order, `node_of[i]` the node of date i.
Summary run(const std::vector<Date>& dates, const std::vector<int>& node_of,
            const std::vector<Curve>& curves, const Structure& structure,
            const Settings& settings, const Start& start, Records& out);

}  // namespace adaptive
}  // namespace sl

#endif
