#include "prediction/conditioned_walk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "prediction/extrapolation.h"
#include "prediction/window.h"

#include <Rmath.h>

namespace sl {

namespace {

constexpr double kSurface = 0;         // m
constexpr double kBeyondReach = -999;  // the marker of an unreached depth
constexpr double kNone = -std::numeric_limits<double>::infinity();

// Trials before the event is taken as too improbable to draw (each trial
// costs a few variates): a record whose trials succeed less than about
// once in this many falls back to the walk raised to the minimum age, as
// the redrawing does after 500 redraws. Only records whose accumulation
// is far beyond the dates' (every event lost at the surface many times
// over the age above the first date) come near it.
constexpr long kMaxTrials = 10000;

// Events whose weight is below e^-50 of the largest are left out.
constexpr double kNegligible = 50;

double log_sum(double a, double b) {
  if (a == kNone) return b;
  if (b == kNone) return a;
  const double high = std::max(a, b);
  return high + std::log1p(std::exp(std::min(a, b) - high));
}

// log E[(G - c)+] for G gamma(k, scale), without the cancellation of
// k scale Q_{k+1}(c) - c Q_k(c): scale (x^k e^-x / Gamma(k) + (k - x) Q_k(x)),
// x = c / scale.
double log_mean_excess(double k, double scale, double c) {
  const double x = c / scale;
  if (!(x > 0)) return std::log(k * scale);
  const double head = std::log(scale) + k * std::log(x) - x - Rf_lgammafn(k);
  const double log_upper = Rf_pgamma(x, k, 1, 0, 1);
  if (k >= x) {
    return log_sum(head, std::log(k - x) + log_upper + std::log(scale));
  }
  const double cut = std::log(x - k) + log_upper + std::log(scale);
  const double value = head + std::log1p(-std::exp(cut - head));
  // Far in the tail the mean excess tends to the scale.
  return std::isfinite(value) ? value : std::log(scale) + log_upper;
}

// The law of the age lost over the last, partly crossed segment of a walk:
// a gamma(k, scale) increment G weighted by the chance that the segment is
// long enough for the walk to keep within the budget, 1 for G <= c and
// e^{-s (G - c)} beyond (the segment's last depth step is exponential), or
// e^{-s (G - c)} (1 + s (G - c)) when it is the sum of two such steps
// (`two_steps`). The masses of its pieces, as logarithms:
//   below:  G <= c, gamma(k, scale);
//   above:  G > c, e^{sc} (1 + s scale)^-k gamma(k, tilted);
//   excess: G > c, e^{sc} (1 + s scale)^-k s (G - c) gamma(k, tilted);
// tilted = scale / (1 + s scale). Their sum is the probability that the
// walk keeps within the budget given what came before.
struct Partial {
  double k, scale, c, s, tilted;
  double log_below, log_above, log_excess, log_total;
};

Partial partial_law(double k, double scale, double c, double s,
                    bool two_steps) {
  Partial p;
  p.k = k;
  p.scale = scale;
  p.c = c;
  p.s = s;
  p.tilted = scale / (1 + s * scale);
  p.log_below = Rf_pgamma(c, k, scale, 1, 1);
  const double factor = s * c - k * std::log1p(s * scale);
  // A tilt beyond doubles leaves only the increments within c.
  const bool tilted = std::isfinite(factor) && p.tilted > 0;
  p.log_above = tilted ? factor + Rf_pgamma(c, k, p.tilted, 0, 1) : kNone;
  p.log_excess = kNone;
  if (two_steps && s > 0 && tilted) {
    p.log_excess = factor + std::log(s) + log_mean_excess(k, p.tilted, c);
  }
  p.log_total = log_sum(log_sum(p.log_below, p.log_above), p.log_excess);
  return p;
}

// A gamma(k, scale) variate given G > c, by inversion.
double draw_gamma_above(double k, double scale, double c) {
  const double log_upper = Rf_pgamma(c, k, scale, 0, 1);
  const double g =
      Rf_qgamma(std::log(unif_rand()) + log_upper, k, scale, 0, 1);
  return std::max(g, c);
}

double draw_partial(const Partial& p) {
  const double u = unif_rand();
  const double below = std::exp(p.log_below - p.log_total);
  const double above = std::exp(p.log_above - p.log_total);
  if (u < below) {
    const double g =
        Rf_qgamma(std::log(unif_rand()) + p.log_below, p.k, p.scale, 1, 1);
    return std::min(std::max(g, 0.0), p.c);
  }
  if (u < below + above || p.log_excess == kNone) {
    return draw_gamma_above(p.k, p.tilted, p.c);
  }
  // (G - c) gamma(k, tilted) on G > c: gamma(k + 1, tilted), proportional
  // to G gamma(k, tilted), kept with chance (G - c) / G.
  for (;;) {
    const double g = draw_gamma_above(p.k + 1, p.tilted, p.c);
    if (unif_rand() * g <= g - p.c) return g;
  }
}

}  // namespace

// The walk: Poisson points at rate lambda above the dated depth; knot i
// (i >= 1) at point i + 1, having lost h_0 + ... + h_i, each h gamma(alpha,
// theta). With P the points within `reach` (Y), the knots that matter are
// 0 .. J, J = max(P, 1), the last one beyond Y; the age lost at Y is that
// of knot J - 1 plus the share (Y - y_{J-1}) / (y_J - y_{J-1}) of the last
// increment, and must not exceed the budget b.
//
// Given everything before it, the last depth step is exponential (or, when
// P = 0, the sum of two exponential steps, the first point not being a
// knot), so the chance of keeping within b is analytic in the last
// increment (partial_law), and the walks of one knot before Y (P = 0 or 1)
// have their probability in closed form: they are drawn exactly. Walks of
// P = J >= 2 points are proposed with P weighted by its Poisson
// probability times the chance that the J full increments stay within b,
// their sum H from the gamma law below b, the deepest point below Y from
// its law, and kept with the chance that the last increment and step keep
// within the budget (at most 1): a rejection sampler of the exact law.
bool draw_conditioned_walk(double reach, double budget,
                           const AccumulationRates& rates, WalkKnots& knots) {
  const double lambda = rates.events;
  const double theta = rates.scale;
  const double alpha = rates.shape;
  const double y = reach;
  const double b = budget;
  const double m = lambda * y;  // mean number of points within reach
  const double log_m = std::log(m);

  // One knot before Y: its increment (two gamma draws) has shape 2 alpha,
  // the cut-off is b and the tilt lambda Y / b.
  const Partial one = partial_law(2 * alpha, theta, b, m / b, false);
  const Partial none = partial_law(2 * alpha, theta, b, m / b, true);
  const double log_first_given =
      log_sum(none.log_total, log_m + one.log_total);
  const double log_first = -m + log_first_given;

  // Two or more: weights of J = 2 .. kWalkKnots - 1 (the walk's last knot
  // must still reach Y).
  std::vector<double> log_weight;
  std::vector<double> log_within;
  double log_rest = kNone;
  double largest = log_first;
  for (int j = 2; j < kWalkKnots; ++j) {
    const double log_count = -m + j * log_m - Rf_lgammafn(j + 1.0);
    if (j > m && log_count < largest - kNegligible) break;
    const double within = Rf_pgamma(b, j * alpha, theta, 1, 1);
    const double w = log_count + within;
    log_weight.push_back(w);
    log_within.push_back(within);
    log_rest = log_sum(log_rest, w);
    largest = std::max(largest, w);
  }
  const double log_all = log_sum(log_first, log_rest);
  if (!std::isfinite(log_all)) return false;
  const double first = std::exp(log_first - log_all);
  const double zero = std::exp(none.log_total - log_first_given);

  for (long trial = 0; trial < kMaxTrials; ++trial) {
    if (unif_rand() < first) {
      const bool no_point = unif_rand() < zero;
      const double g = draw_partial(no_point ? none : one);
      // The last step must reach z beyond Y for the share of g at Y to
      // stay within b.
      const double z = std::max(g - b, 0.0) * y / b;
      double beyond;
      if (no_point) {
        // Two steps beyond Y given their sum >= z: z plus an exponential
        // (chance lambda z / (1 + lambda z)) or plus a gamma(2) step.
        const double lz = lambda * z;
        beyond = unif_rand() * (1 + lz) < lz ? Rf_rexp(1 / lambda)
                                             : Rf_rgamma(2, 1 / lambda);
      } else {
        beyond = Rf_rexp(1 / lambda);
      }
      knots.distance.assign({0.0, y + z + beyond});
      knots.decrease.assign({0.0, g});
      return true;
    }
    // J >= 2 points within reach.
    if (log_weight.empty()) continue;
    double u = unif_rand();
    std::size_t at = 0;
    for (; at + 1 < log_weight.size(); ++at) {
      u -= std::exp(log_weight[at] - log_rest);
      if (u < 0) break;
    }
    const int j = static_cast<int>(at) + 2;
    const double h_full = std::min(
        Rf_qgamma(std::log(unif_rand()) + log_within[at], j * alpha, theta,
                  1, 1),
        b);
    const double deepest = y * std::pow(unif_rand(), 1.0 / j);
    const double left = y - deepest;  // from the last point below Y to Y
    const double c = b - h_full;
    if (!(c > 0)) continue;
    const Partial last = partial_law(alpha, theta, c, lambda * left / c, false);
    if (!(unif_rand() < std::exp(last.log_total))) continue;
    const double g = draw_partial(last);
    const double z = std::max(g - c, 0.0) * left / c;
    const double beyond = z + Rf_rexp(1 / lambda);

    // The other points, uniform below the deepest; knots at points 2 .. J.
    std::vector<double> points(static_cast<std::size_t>(j - 1));
    for (double& p : points) p = deepest * unif_rand();
    std::sort(points.begin(), points.end());
    // The full increments: knot 1 takes two gamma draws, the others one;
    // together they sum to h_full.
    std::vector<double> share(static_cast<std::size_t>(j - 1));
    double sum = 0;
    for (int i = 0; i < j - 1; ++i) {
      share[i] = Rf_rgamma(i == 0 ? 2 * alpha : alpha, 1);
      sum += share[i];
    }
    knots.distance.assign(1, 0.0);
    knots.decrease.assign(1, 0.0);
    double lost = 0;
    for (int i = 0; i < j - 1; ++i) {
      knots.distance.push_back(i + 1 < j - 1 ? points[i + 1] : deepest);
      lost += h_full * share[i] / sum;
      knots.decrease.push_back(lost);
    }
    knots.decrease.back() = h_full;
    knots.distance.push_back(y + beyond);
    knots.decrease.push_back(h_full + g);
    return true;
  }
  return false;
}

void extrapolate_above_conditioned(double top, double top_age,
                                   const AccumulationRates& rates,
                                   const DesignDepths& design,
                                   double minimum_age,
                                   std::vector<double>& prediction) {
  if (!(minimum_age > kBeyondReach)) {
    extrapolate_above(top, top_age, rates, design, minimum_age, prediction);
    return;
  }
  Window window = select_window(kSurface, top, design);
  if (window.size() == 0) return;
  const double shallowest =
      *std::min_element(window.depth.begin(), window.depth.end());
  const double reach = top - shallowest;
  const double budget = top_age - minimum_age;
  WalkKnots knots;
  if (!(budget > 0)) {
    // Every walk is younger than the minimum age above the dated depth.
    std::fill(window.age.begin(), window.age.end(), minimum_age);
  } else if (!(reach > 0)) {
    std::fill(window.age.begin(), window.age.end(), top_age);
  } else if (draw_conditioned_walk(reach, budget, rates, knots)) {
    const std::size_t count = knots.distance.size();
    std::vector<double> depth(count);
    std::vector<double> age(count);
    for (std::size_t i = 0; i < count; ++i) {
      depth[i] = top - knots.distance[i];
      age[i] = top_age - knots.decrease[i];
    }
    interpolate_window(window, static_cast<int>(count), depth.data(),
                       age.data());
    // Rounding aside, the ages keep to the minimum already.
    for (double& a : window.age) a = std::max(a, minimum_age);
  } else {
    extrapolate_above_raised(top, top_age, rates, window, minimum_age);
  }
  write_window(window, prediction);
}

}  // namespace sl
