/*
 * Simulates the ages between two neighbouring dated depths. It draws how many events fall in the
 * interval, then their depths, then one age increment per gap, and joins these into knots that run
 * from the upper dated point to the lower one. The window of design depths is interpolated on
 * those knots and copied into the caller's prediction. All variates come from R's generator in
 * that order, so moving a draw changes the curve that a given seed yields.
 */
#include "prediction/bridge.h"

#include <climits>
#include <cstdlib>

#include "host/error.h"
#include "kernels/kernels.h"
#include "prediction/window.h"

#include <Rmath.h>

namespace sl {

namespace {

// Event depths are kept on a grid of 1/100000 m (integers for the sort).
constexpr double kGridPerMetre = 100000;

// The N + 2 knots must still be counted by an int.
constexpr double kMaxEvents = INT_MAX - 2;

}  // namespace

void bridge_interval(const Interval& interval, const AccumulationRates& rates,
                     const DesignDepths& design,
                     std::vector<double>& prediction, int record) {
  const double mu = rates.events * interval.difference;
  const double draw = Rf_rpois(mu);
  // Written as a negated comparison so that a NaN draw fails too; the cast to int below needs a
  // value in range.
  if (!(draw <= kMaxEvents)) {
    throw Error(format(
        "record %d, interval %d (dated depths %d and %d): the number of "
        "accumulation events, a Poisson draw with mean %g, is %g and does "
        "not fit a 32-bit count; the record's accumulation dispersion is "
        "too small for this depth interval",
        record, interval.index + 1, interval.index + 1, interval.index + 2,
        mu, draw));
  }
  const int n = static_cast<int>(draw);

  Window window = select_window(interval.top, interval.bottom, design);

  std::vector<int> grid(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The cast drops the fraction: 1.234567 m becomes 123456, read back below as 1.23456 m.
    grid[i] = static_cast<int>(Rf_runif(interval.top, interval.bottom) *
                               kGridPerMetre);
  }
  if (n > 1) std::qsort(grid.data(), grid.size(), sizeof(int), compare);

  std::vector<double> increment(static_cast<std::size_t>(n) + 1);
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    increment[i] = Rf_rgamma(rates.shape, rates.scale);
    sum += increment[i];
  }

  std::vector<double> depth(static_cast<std::size_t>(n) + 2);
  std::vector<double> age(static_cast<std::size_t>(n) + 2);
  const double span = interval.bottom_age - interval.top_age;
  depth[0] = interval.top;
  age[0] = interval.top_age;
  double running = 0;
  for (int i = 0; i <= n; ++i) {
    // Scaling by span / sum makes the increments add up to the dated age difference. With top age
    // 10, span 2 and increments 1 and 3, the steps are 0.5 and 1.5 and the knots 10, 10.5 and 12.
    const double scaled = (span * increment[i]) / sum;
    running = i == 0 ? scaled : running + scaled;
    age[i + 1] = interval.top_age + running;
    if (i < n) depth[i + 1] = grid[i] / kGridPerMetre;
  }
  depth[n + 1] = interval.bottom;

  interpolate_window(window, n + 2, depth.data(), age.data());
  write_window(window, prediction);
}

}  // namespace sl
