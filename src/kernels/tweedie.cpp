// Tweedie densities with power 1 < p < 2, by summing the series that
// defines them over the terms around the largest one.
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "kernels/kernels.h"
#include "kernels/tweedie_series.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Terms further than this (natural-log units) below the largest are below
// double precision.
constexpr double kSeriesTail = 37;

// Indices of the series must stay countable in an int; beyond this the
// range search could not end (j + 2 == j) and the terms could not be held.
constexpr double kLargestIndex = INT_MAX / 2;

bool parameters_in_domain(double p, double phi) {
  return p >= 1 && p <= 2 && phi > 0;  // false for NaN too
}

}  // namespace

namespace sl {

bool tweedie_series_range(double y, double phi, double p, int* jlo, int* jhi) {
  if (!parameters_in_domain(p, phi) || !(y > 0)) return false;
  // At the two end powers, for an infinite y or phi, the range search
  // below never ends; the value is not a number there anyway.
  if (p == 1 || p == 2 || !std::isfinite(y) || !std::isfinite(phi)) {
    return false;
  }
  const double a = (2 - p) / (1 - p);
  const double a1 = 1 - a;
  const double z = -a * std::log(y) + a * std::log(p - 1) -
                   (1 - a) * std::log(phi) - std::log(2 - p);
  const double jmax = std::pow(y, 2 - p) / ((2 - p) * phi);
  if (!(jmax < kLargestIndex)) return false;
  // Stirling: ln W_j ~ j (c - (1 - alpha) ln j), largest near jmax.
  const double c = z + (1 - a) + a * std::log(-a);
  const double lim = jmax * (1 - a) - kSeriesTail;

  double j = Max2(jmax, 1);
  do {
    j = j + 2;
    if (!(j < kLargestIndex)) return false;
  } while (!(j * (c - a1 * std::log(j)) <= lim));
  *jhi = static_cast<int>(std::ceil(j));

  j = Max2(jmax, 1);
  while (j >= 2) {
    j = Max2(j - 2, 1);
    if (j * (c - a1 * std::log(j)) <= lim) break;
  }
  *jlo = static_cast<int>(Max2(std::floor(j), 1));
  return true;
}

}  // namespace sl

namespace sl {

namespace {
// A table of this many terms (8 MB) serves dispersions down to far below
// anything a chronology meets; longer series compute their terms directly.
constexpr int kLargestTable = 1 << 20;

inline double log_gamma_part(double j, double a) {
  return std::lgamma(j + 1) + std::lgamma(-a * j);
}
}  // namespace

TweedieTerms::TweedieTerms(double p) : p_(p), a_((2 - p) / (1 - p)) {}

const double* TweedieTerms::upto(int jhi) {
  if (jhi >= kLargestTable) return nullptr;
  for (int j = static_cast<int>(table_.size()); j <= jhi; ++j) {
    table_.push_back(log_gamma_part(j, a_));
  }
  return table_.data();
}

// ln W(y, phi, p), W = sum over j >= 1 of W_j, with
// ln W_j = j z - ln Gamma(j + 1) - ln Gamma(-alpha j).
double tweedie_log_w(double y, double phi, double p, TweedieTerms* terms) {
  int jlo = 0;
  int jhi = 0;
  if (!tweedie_series_range(y, phi, p, &jlo, &jhi)) return kNaN;
  const double a = (2 - p) / (1 - p);
  const double z = -a * std::log(y) + a * std::log(p - 1) -
                   (1 - a) * std::log(phi) - std::log(2 - p);
  const double* table =
      terms != nullptr && terms->power() == p ? terms->upto(jhi) : nullptr;
  auto term = [&](int i) {
    const double jj = i;
    return jj * z - (table != nullptr ? table[i] : log_gamma_part(jj, a));
  };
  // Two passes, the terms computed afresh in each: the largest (Max's rule:
  // replaced only by a strictly greater one), then the sum in increasing j.
  double M = term(jlo);
  for (int i = jlo; i <= jhi; ++i) {
    const double t = term(i);
    if (t > M) M = t;
  }
  double S = 0;
  for (int i = jlo; i <= jhi; ++i) S += std::exp(term(i) - M);
  return M + std::log(S);
}

// Tweedie density at y: the Poisson(lambda)-weighted sum of gamma(N k, gamma)
// densities over N >= 1. Zero outside the support (y <= 0).
double tweedie_series_density(double p, double y, double mu, double phi,
                              TweedieTerms* terms) {
  if (!parameters_in_domain(p, phi) || std::isnan(mu) || std::isnan(y)) {
    return kNaN;
  }
  if (y <= 0) return 0;
  const double gamma = std::pow(mu, p - 1) * (p - 1) * phi;
  const double lambda = std::pow(mu, 2 - p) / ((2 - p) * phi);
  return std::exp(-y / gamma - lambda - std::log(y) +
                  tweedie_log_w(y, phi, p, terms));
}

// Density of 1 + N gamma increments, N Poisson: f + df/dlambda, the
// derivative taken as a backward difference of 1e-8 in lambda at fixed
// increments.
double tweedie_p1_density(double y, double p, double mu, double phi,
                          TweedieTerms* terms) {
  if (!parameters_in_domain(p, phi) || std::isnan(mu) || std::isnan(y)) {
    return kNaN;
  }
  if (y <= 0) return 0;
  const double lambda = std::pow(mu, 2 - p) / ((2 - p) * phi);
  const double k = (2 - p) / (p - 1);
  const double beta = 1 / (std::pow(mu, p - 1) * (p - 1) * phi);
  const double lambda1 = lambda - 1e-8;
  const double mu1 = lambda1 * k / beta;
  const double phi1 =
      (k + 1) / (std::pow(lambda1 * k, 1 / (k + 1)) * std::pow(beta, k / (k + 1)));
  const double f = tweedie_series_density(p, y, mu, phi, terms);
  const double f1 = tweedie_series_density(p, y, mu1, phi1, terms);
  return f + 1e8 * (f - f1);
}

}  // namespace sl

extern "C" {

double dtweedielogwsmallp(double y, double phi, double p) {
  return sl::tweedie_log_w(y, phi, p, nullptr);
}

double dtweedieseriessmallp(double p, double y, double mu, double phi) {
  return sl::tweedie_series_density(p, y, mu, phi, nullptr);
}

double dtweediep1(double y, double p, double mu, double phi) {
  return sl::tweedie_p1_density(y, p, mu, phi, nullptr);
}

}  // extern "C"
