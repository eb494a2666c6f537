#include "prediction/gamma_process.h"

#include <algorithm>
#include <cmath>

#include <Rmath.h>

namespace sl {

namespace {

constexpr double kSurface = 0;         // m
constexpr double kBeyondReach = -999;  // at or below it, no minimum age

// The sorted, distinct depths of `window` strictly between `from` and `to`
// (from < to).
std::vector<double> inner_depths(const Window& window, double from, double to) {
  std::vector<double> inner;
  for (double z : window.depth) {
    if (z > from && z < to) inner.push_back(z);
  }
  std::sort(inner.begin(), inner.end());
  inner.erase(std::unique(inner.begin(), inner.end()), inner.end());
  return inner;
}

// The ages at the knots `depth` (ascending, the first and last the ends,
// of ages `first_age` and `first_age + span`) of the process's bridge:
// Dirichlet shares of the span. False when the shares are no numbers (all
// increments lost to underflow).
bool bridge_ages(const std::vector<double>& depth, double first_age,
                 double span, const GammaProcess& process,
                 std::vector<double>& age) {
  const std::size_t n = depth.size();
  std::vector<double> increment(n - 1);
  double sum = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double shape = process.shape_per_metre * (depth[i + 1] - depth[i]);
    increment[i] = shape > 0 ? Rf_rgamma(shape, 1) : 0;
    sum += increment[i];
  }
  if (!(sum > 0) || !std::isfinite(sum)) return false;
  age.assign(n, first_age);
  double running = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    running += increment[i - 1];
    age[i] = first_age + span * (running / sum);
  }
  age[n - 1] = first_age + span;
  return true;
}

// The knots `depth` and their ages, as the window's ages.
void fill(Window& window, const std::vector<double>& depth,
          const std::vector<double>& age) {
  interpolate_window(window, static_cast<int>(depth.size()), depth.data(),
                     age.data());
}

// A straight line between the ends.
void straight(Window& window, double top, double bottom, double top_age,
              double bottom_age) {
  fill(window, {top, bottom}, {top_age, bottom_age});
}

}  // namespace

GammaProcess gamma_process(const AccumulationRates& rates) {
  GammaProcess p;
  p.shape_per_metre = rates.events * rates.shape / (rates.shape + 1);
  p.scale = (rates.shape + 1) * rates.scale;
  return p;
}

void gamma_bridge_interval(const Interval& interval, const GammaProcess& process,
                           const DesignDepths& design,
                           std::vector<double>& prediction) {
  Window window = select_window(interval.top, interval.bottom, design);
  if (window.size() == 0) return;
  const double span = interval.bottom_age - interval.top_age;
  const std::vector<double> inner =
      interval.bottom > interval.top
          ? inner_depths(window, interval.top, interval.bottom)
          : std::vector<double>();
  std::vector<double> depth;
  depth.reserve(inner.size() + 2);
  depth.push_back(interval.top);
  depth.insert(depth.end(), inner.begin(), inner.end());
  depth.push_back(interval.bottom);
  std::vector<double> age;
  // Equal or decreasing ages (outside the model) and an interval of no
  // depth between its ends are joined straight.
  if (inner.empty() || !(span > 0) ||
      !bridge_ages(depth, interval.top_age, span, process, age)) {
    straight(window, interval.top, interval.bottom, interval.top_age,
             interval.bottom_age);
  } else {
    fill(window, depth, age);
  }
  write_window(window, prediction);
}

void gamma_above(double top, double top_age, const GammaProcess& process,
                 const DesignDepths& design, double minimum_age,
                 std::vector<double>& prediction) {
  Window window = select_window(kSurface, top, design);
  if (window.size() == 0) return;
  const double shallowest =
      *std::min_element(window.depth.begin(), window.depth.end());
  const double reach = top - shallowest;
  const bool bounded = minimum_age > kBeyondReach;
  const double budget = top_age - minimum_age;
  if (bounded && !(budget > 0)) {
    std::fill(window.age.begin(), window.age.end(), minimum_age);
    write_window(window, prediction);
    return;
  }
  if (!(reach > 0)) {
    std::fill(window.age.begin(), window.age.end(), top_age);
    write_window(window, prediction);
    return;
  }
  // The age lost from the dated depth up to the shallowest design depth:
  // gamma(kappa reach, theta), below the budget when bounded.
  const double shape = process.shape_per_metre * reach;
  double lost;
  if (bounded) {
    const double log_within = Rf_pgamma(budget, shape, process.scale, 1, 1);
    lost = std::isfinite(log_within)
               ? Rf_qgamma(std::log(unif_rand()) + log_within, shape,
                           process.scale, 1, 1)
               : budget;
    if (!(lost >= 0)) lost = 0;
    lost = std::min(lost, budget);
  } else {
    lost = Rf_rgamma(shape, process.scale);
  }
  // The depths between, from the shallowest down to the dated depth: the
  // bridge of the process between its two ends.
  const std::vector<double> inner = inner_depths(window, shallowest, top);
  std::vector<double> depth;
  depth.reserve(inner.size() + 2);
  depth.push_back(shallowest);
  depth.insert(depth.end(), inner.begin(), inner.end());
  depth.push_back(top);
  std::vector<double> age;
  if (inner.empty() || !(lost > 0) ||
      !bridge_ages(depth, top_age - lost, lost, process, age)) {
    straight(window, shallowest, top, top_age - lost, top_age);
  } else {
    fill(window, depth, age);
  }
  if (bounded) {
    // Rounding aside, the ages keep to the minimum already.
    for (double& a : window.age) a = std::max(a, minimum_age);
  }
  write_window(window, prediction);
}

void gamma_below(double bottom, double bottom_age, const GammaProcess& process,
                 const DesignDepths& design, std::vector<double>& prediction) {
  if (design.depth.empty()) return;
  const double deepest_listed =
      *std::max_element(design.depth.begin(), design.depth.end());
  if (!(deepest_listed > bottom)) return;
  Window window = select_window(bottom, deepest_listed, design);
  const std::vector<double> inner =
      inner_depths(window, bottom, deepest_listed + 1);
  if (inner.empty()) return;
  std::vector<double> depth;
  std::vector<double> age;
  depth.reserve(inner.size() + 1);
  age.reserve(inner.size() + 1);
  depth.push_back(bottom);
  age.push_back(bottom_age);
  double running = bottom_age;
  for (double z : inner) {
    running += Rf_rgamma(process.shape_per_metre * (z - depth.back()),
                         process.scale);
    depth.push_back(z);
    age.push_back(running);
  }
  // A design depth at the dated depth itself keeps its bridge's age.
  Window below;
  for (int j = 0; j < window.size(); ++j) {
    if (window.depth[j] > bottom) {
      below.depth.push_back(window.depth[j]);
      below.row.push_back(window.row[j]);
    }
  }
  below.age.resize(below.depth.size());
  fill(below, depth, age);
  write_window(below, prediction);
}

}  // namespace sl
