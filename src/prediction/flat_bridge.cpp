#include "prediction/flat_bridge.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "host/error.h"
#include "prediction/window.h"

#include <Rmath.h>

namespace sl {

namespace {

// The N + 2 knots must still be counted by an int.
constexpr double kMaxEvents = INT_MAX - 2;

// Counts whose weight is below e^-40 of the largest are left out.
constexpr double kNegligible = 40;

[[noreturn]] void too_many_events(const Interval& interval, double mu,
                                  double count, int record) {
  throw Error(format(
      "record %d, interval %d (dated depths %d and %d): the number of "
      "accumulation events, of Poisson mean %g, would be about %g and does "
      "not fit a 32-bit count; the record's accumulation dispersion is "
      "too small for this depth interval",
      record, interval.index + 1, interval.index + 1, interval.index + 2, mu,
      count));
}

void straight(const Interval& interval, Window& window,
              std::vector<double>& prediction) {
  const double depth[] = {interval.top, interval.bottom};
  const double age[] = {interval.top_age, interval.bottom_age};
  interpolate_window(window, 2, depth, age);
  write_window(window, prediction);
}

}  // namespace

int draw_bridge_events(double mu, double span, const AccumulationRates& rates,
                       const Interval& interval, int record) {
  const double alpha = rates.shape;
  const double log_mu = std::log(mu);
  const double log_ratio = std::log(span / rates.scale);
  auto weight = [&](double n) {
    return n * log_mu - Rf_lgammafn(n + 1) + (n + 1) * alpha * log_ratio -
           Rf_lgammafn((n + 1) * alpha);
  };
  // Near the mode, (N + 1)^(alpha + 1) alpha^alpha = mu (A / theta)^alpha.
  const double log_guess =
      (log_mu + alpha * (log_ratio - std::log(alpha))) / (alpha + 1);
  if (!(log_guess < std::log(kMaxEvents))) {
    too_many_events(interval, mu, std::exp(log_guess), record);
  }
  double mode = std::max(0.0, std::floor(std::exp(log_guess) - 1));
  while (mode + 1 <= kMaxEvents && weight(mode + 1) > weight(mode)) ++mode;
  while (mode > 0 && weight(mode - 1) > weight(mode)) --mode;
  const double top = weight(mode);
  double low = mode;
  while (low > 0 && weight(low - 1) > top - kNegligible) --low;
  double high = mode;
  while (high + 1 <= kMaxEvents && weight(high + 1) > top - kNegligible) {
    ++high;
  }
  if (high + 1 > kMaxEvents) too_many_events(interval, mu, high, record);
  std::vector<double> cumulative;
  cumulative.reserve(static_cast<std::size_t>(high - low) + 1);
  double sum = 0;
  for (double n = low; n <= high; ++n) {
    sum += std::exp(weight(n) - top);
    cumulative.push_back(sum);
  }
  const double u = unif_rand() * sum;
  const auto at = std::upper_bound(cumulative.begin(), cumulative.end(), u);
  const std::size_t index =
      std::min(static_cast<std::size_t>(at - cumulative.begin()),
               cumulative.size() - 1);
  return static_cast<int>(low) + static_cast<int>(index);
}

void flat_bridge_interval(const Interval& interval,
                          const AccumulationRates& rates,
                          const DesignDepths& design,
                          std::vector<double>& prediction, int record) {
  // An interval that holds none of the depths asked is not drawn: its
  // bridge would fill nothing, and the others do not depend on it.
  Window window = select_window(interval.top, interval.bottom, design);
  if (window.size() == 0) return;
  const double length = interval.bottom - interval.top;
  const double span = interval.bottom_age - interval.top_age;
  const double mu = rates.events * length;
  if (!(length > 0) || !(mu > 0) || span == 0) {
    // Two dated depths at one depth (a hiatus's gap), or equal ages: no
    // depth between them to fill, or nothing to share out.
    straight(interval, window, prediction);
    return;
  }
  int n;
  if (span > 0) {
    n = draw_bridge_events(mu, span, rates, interval, record);
  } else {
    // Ages that decrease have no weight under the model: the events come
    // from their Poisson law.
    const double draw = Rf_rpois(mu);
    if (!(draw <= kMaxEvents)) too_many_events(interval, mu, draw, record);
    n = static_cast<int>(draw);
  }

  std::vector<double> depth(static_cast<std::size_t>(n) + 2);
  depth[0] = interval.top;
  for (int i = 1; i <= n; ++i) {
    depth[i] = Rf_runif(interval.top, interval.bottom);
  }
  std::sort(depth.begin() + 1, depth.begin() + 1 + n);
  depth[n + 1] = interval.bottom;

  // The gamma process of total shape (N + 1) alpha / (alpha + 1) over the
  // interval (flat_bridge.h).
  const double per_metre =
      (n + 1.0) * rates.shape / (rates.shape + 1) / length;
  std::vector<double> increment(static_cast<std::size_t>(n) + 1);
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double shape = per_metre * (depth[i + 1] - depth[i]);
    increment[i] = shape > 0 ? Rf_rgamma(shape, 1) : 0;
    sum += increment[i];
  }
  if (!(sum > 0) || !std::isfinite(sum)) {
    straight(interval, window, prediction);
    return;
  }
  std::vector<double> age(static_cast<std::size_t>(n) + 2);
  age[0] = interval.top_age;
  double running = 0;
  for (int i = 0; i < n; ++i) {
    running += increment[i];
    age[i + 1] = interval.top_age + span * (running / sum);
  }
  age[n + 1] = interval.bottom_age;

  interpolate_window(window, n + 2, depth.data(), age.data());
  write_window(window, prediction);
}

}  // namespace sl
