/*
 * Ages beyond the dated depths come from random walks that start at a dated depth and its age.
 * Each walk draws its depth steps first and its age increments second, and is then interpolated at
 * the design depths of a window. The upward walk is tested against the minimum age and may be
 * drawn again, while the downward walk is drawn once and can be lengthened to reach deeper. All
 * variates come from R's generator, so the number and order of draws decide what later code draws
 * from the same seed.
 */
#include "prediction/extrapolation.h"

#include <algorithm>
#include <array>
#include <vector>

#include "prediction/window.h"

#include <Rmath.h>

namespace sl {

namespace {

constexpr double kSurface = 0;  // m

using Knots = std::array<double, kWalkKnots>;

// 1000 exponential depth steps, then 1000 gamma age increments. The first
// draw of each kind only enters through the running sums, so knot 1 is two
// steps away from knot 0.
void draw_upward_walk(double top, double top_age,
                      const AccumulationRates& rates, Knots& depth,
                      Knots& age) {
  // Rf_rexp takes a mean, not a rate: with 50 events per metre the mean step is 0.02 m, and the
  // 1000 steps climb about 20 m.
  const double step_scale = 1 / rates.events;
  double sum = 0;
  depth[0] = top;
  for (int i = 0; i < kWalkKnots; ++i) {
    sum += Rf_rexp(step_scale);
    if (i > 0) depth[i] = top - sum;
  }
  sum = 0;
  age[0] = top_age;
  for (int i = 0; i < kWalkKnots; ++i) {
    sum += Rf_rgamma(rates.shape, rates.scale);
    if (i > 0) age[i] = top_age - sum;
  }
}

// The comparison is strict, so an age equal to the minimum passes, and an age that is not a number
// is not counted.
int count_younger(const Window& window, double minimum_age) {
  int count = 0;
  for (int j = 0; j < window.size(); ++j) {
    if (window.age[j] < minimum_age) ++count;
  }
  return count;
}

}  // namespace

void extrapolate_above(double top, double top_age,
                       const AccumulationRates& rates,
                       const DesignDepths& design, double minimum_age,
                       std::vector<double>& prediction) {
  Window window = select_window(kSurface, top, design);
  if (window.size() == 0) return;
  Knots depth;
  Knots age;
  draw_upward_walk(top, top_age, rates, depth, age);
  interpolate_window(window, kWalkKnots, depth.data(), age.data());
  if (count_younger(window, minimum_age) > 0) {
    // Each redraw replaces the whole walk, not just the ages that were too young. With the first
    // walk, up to 501 are drawn; the last is raised only if it fails too.
    for (int redraws = 1;; ++redraws) {
      draw_upward_walk(top, top_age, rates, depth, age);
      interpolate_window(window, kWalkKnots, depth.data(), age.data());
      if (count_younger(window, minimum_age) == 0) break;
      if (redraws == kMaxRedraws) {
        for (double& a : window.age) {
          if (a < minimum_age) a = minimum_age;
        }
        break;
      }
    }
  }
  write_window(window, prediction);
}

// Fills only the window's ages; writing them to a prediction is left to the caller.
void extrapolate_above_raised(double top, double top_age,
                              const AccumulationRates& rates, Window& window,
                              double minimum_age) {
  Knots depth;
  Knots age;
  draw_upward_walk(top, top_age, rates, depth, age);
  interpolate_window(window, kWalkKnots, depth.data(), age.data());
  for (double& a : window.age) {
    if (a < minimum_age) a = minimum_age;
  }
}

namespace {

// The downward walk from the last dated depth over the design depths below
// it: 999 exponential depth steps, then as many gamma age increments (knot
// 0 is the dated depth itself); with `reaching`, more depth steps while the
// walk has not passed the deepest of them (within kReachingDepth), before
// the age increments.
void walk_below(double bottom, double bottom_age, const AccumulationRates& rates,
                const DesignDepths& design, std::vector<double>& prediction,
                bool reaching) {
  if (design.depth.empty()) return;
  Window window = select_window(bottom, design.depth.back(), design);
  if (window.size() == 0) return;
  double deepest = bottom;
  // The maximum is searched for, so the window's depths need not be in ascending order.
  for (double d : window.depth) deepest = std::max(deepest, d);
  reaching = reaching && deepest - bottom <= kReachingDepth;
  const double step_scale = 1 / rates.events;
  std::vector<double> depth(kWalkKnots);
  double sum = 0;
  depth[0] = bottom;
  for (int i = 1; i < kWalkKnots; ++i) {
    sum += Rf_rexp(step_scale);
    depth[i] = bottom + sum;
  }
  // Extra steps come before any age is drawn, so a walk already past the deepest depth uses the
  // same variates as the plain one. At 500 events per metre, 999 steps cover about 2 m, and a
  // depth 8 m down takes about 4000.
  while (reaching && depth.back() <= deepest && depth.size() < kMaxBelowKnots) {
    sum += Rf_rexp(step_scale);
    depth.push_back(bottom + sum);
  }
  std::vector<double> age(depth.size());
  sum = 0;
  age[0] = bottom_age;
  for (std::size_t i = 1; i < age.size(); ++i) {
    sum += Rf_rgamma(rates.shape, rates.scale);
    age[i] = bottom_age + sum;
  }
  // The cap on knots keeps this count within int.
  interpolate_window(window, static_cast<int>(depth.size()), depth.data(),
                     age.data());
  write_window(window, prediction);
}

}  // namespace

void extrapolate_below(double bottom, double bottom_age,
                       const AccumulationRates& rates,
                       const DesignDepths& design,
                       std::vector<double>& prediction) {
  walk_below(bottom, bottom_age, rates, design, prediction, false);
}

void extrapolate_below_reaching(double bottom, double bottom_age,
                                const AccumulationRates& rates,
                                const DesignDepths& design,
                                std::vector<double>& prediction) {
  walk_below(bottom, bottom_age, rates, design, prediction, true);
}

}  // namespace sl
