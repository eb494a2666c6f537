// Tweedie densities with power 1 < p < 2, by summing the series that
// defines them over the terms around the largest one.
//
// Every quantity is computed by the same expression, in the same order, as
// the densities' definitions give it; what is needed more than once (a
// power of the mean, ln y, the constants of the power, the parameters of a
// density that many values share) is computed once and passed on, which
// gives the same doubles for less work.
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "kernels/kernels.h"
#include "kernels/tweedie_series.h"

namespace sl {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Terms further than this (natural-log units) below the largest are below
// double precision.
constexpr double kSeriesTail = 37;

// Indices of the series must stay countable in an int; beyond this the
// range search could not end (j + 2 == j) and the terms could not be held.
constexpr double kLargestIndex = INT_MAX / 2;

// A table of this many terms (8 MB) serves dispersions down to far below
// anything a chronology meets; longer series compute their terms directly.
constexpr int kLargestTable = 1 << 20;

// Shift of the Poisson mean in the backward difference of dtweediep1.
constexpr double kLambdaStep = 1e-8;

bool parameters_in_domain(double p, double phi) {
  return p >= 1 && p <= 2 && phi > 0;  // false for NaN too
}

// What one series needs of y: y, ln y and y^(2 - p).
struct Value {
  double y;
  double log_y;
  double y_2mp;
};

Value value_of(const TweediePower& w, double y) {
  return Value{y, std::log(y), std::pow(y, 2 - w.p)};
}

inline double log_gamma_part(double j, double a) {
  return std::lgamma(j + 1) + std::lgamma(-a * j);
}

// z of the series terms ln W_j = j z - ln Gamma(j + 1) - ln Gamma(-alpha j).
inline double series_z(const TweediePower& w, const Value& v,
                       double log_phi) {
  return -w.a * v.log_y + w.a * w.log_pm1 - (1 - w.a) * log_phi - w.log_2mp;
}

// jlo..jhi around the largest term; false where the search cannot end.
bool series_range(const TweediePower& w, const Value& v, double phi, double z,
                  int* jlo, int* jhi, TweedieTerms* terms) {
  const double p = w.p;
  if (!parameters_in_domain(p, phi) || !(v.y > 0)) return false;
  // At the two end powers, for an infinite y or phi, the range search
  // below never ends; the value is not a number there anyway.
  if (p == 1 || p == 2 || !std::isfinite(v.y) || !std::isfinite(phi)) {
    return false;
  }
  const double a = w.a;
  const double a1 = 1 - a;
  const double jmax = v.y_2mp / ((2 - p) * phi);
  if (!(jmax < kLargestIndex)) return false;
  // Stirling: ln W_j ~ j (c - (1 - alpha) ln j), largest near jmax.
  const double c = z + (1 - a) + a * w.log_ma;
  const double lim = jmax * (1 - a) - kSeriesTail;

  double j = Max2(jmax, 1);
  if (j == 1 && terms != nullptr && terms->power().p == p) {
    // From j = 1 the search visits the odd numbers, whose logarithms the
    // table holds; the search down from 1 does not move.
    int odd = 1;
    while (odd + 2 < kLargestTable) {
      odd += 2;
      if (odd * (c - a1 * terms->log_of(odd)) <= lim) {
        *jhi = odd;
        *jlo = 1;
        return true;
      }
    }
    j = odd;  // beyond the table: on as below
  }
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

double log_w(const TweediePower& w, const Value& v, double phi,
             double log_phi, TweedieTerms* terms) {
  const double z = series_z(w, v, log_phi);
  int jlo = 0;
  int jhi = 0;
  if (!series_range(w, v, phi, z, &jlo, &jhi, terms)) return kNaN;
  const double a = w.a;
  const double* table =
      terms != nullptr && terms->power().p == w.p ? terms->upto(jhi) : nullptr;
  auto term = [&](int i) {
    const double jj = i;
    return jj * z - (table != nullptr ? table[i] : log_gamma_part(jj, a));
  };
  // Two passes, the terms computed afresh in each: the largest (replaced
  // only by a strictly greater one), then the sum in increasing j.
  double M = term(jlo);
  for (int i = jlo; i <= jhi; ++i) {
    const double t = term(i);
    if (t > M) M = t;
  }
  double S = 0;
  for (int i = jlo; i <= jhi; ++i) S += std::exp(term(i) - M);
  return M + std::log(S);
}

// The parameters of the series density from mu^(p - 1) and mu^(2 - p).
SeriesParameters series_parameters(const TweediePower& w, double mu,
                                   double mu_pm1, double mu_2mp, double phi) {
  const double p = w.p;
  SeriesParameters s;
  s.defined = parameters_in_domain(p, phi) && !std::isnan(mu);
  s.phi = phi;
  s.log_phi = std::log(phi);
  s.gamma = mu_pm1 * (p - 1) * phi;
  s.lambda = mu_2mp / ((2 - p) * phi);
  return s;
}

double series_density(const TweediePower& w, const SeriesParameters& s,
                      const Value& v, TweedieTerms* terms) {
  return std::exp(-v.y / s.gamma - s.lambda - v.log_y +
                  log_w(w, v, s.phi, s.log_phi, terms));
}

}  // namespace

TweediePower::TweediePower(double p_)
    : p(p_),
      a((2 - p_) / (1 - p_)),
      log_pm1(std::log(p_ - 1)),
      log_2mp(std::log(2 - p_)),
      log_ma(std::log(-a)) {}

const double* TweedieTerms::upto(int jhi) {
  if (jhi >= kLargestTable) return nullptr;
  for (int j = static_cast<int>(table_.size()); j <= jhi; ++j) {
    table_.push_back(log_gamma_part(j, power_.a));
  }
  return table_.data();
}

double TweedieTerms::log_of(int j) {
  for (int i = static_cast<int>(logs_.size()); i <= j; ++i) {
    logs_.push_back(std::log(static_cast<double>(i)));
  }
  return logs_[j];
}

bool tweedie_series_range(double y, double phi, double p, int* jlo, int* jhi) {
  if (!parameters_in_domain(p, phi) || !(y > 0)) return false;
  const TweediePower w(p);
  const Value v = value_of(w, y);
  return series_range(w, v, phi, series_z(w, v, std::log(phi)), jlo, jhi,
                      nullptr);
}

// ln W(y, phi, p), W = sum over j >= 1 of W_j.
double tweedie_log_w(double y, double phi, double p, TweedieTerms* terms) {
  if (!parameters_in_domain(p, phi) || !(y > 0)) return kNaN;
  const TweediePower w(p);
  return log_w(w, value_of(w, y), phi, std::log(phi), terms);
}

// Tweedie density at y: the Poisson(lambda)-weighted sum of gamma(N k, gamma)
// densities over N >= 1. Zero outside the support (y <= 0).
double tweedie_series_density(double p, double y, double mu, double phi,
                              TweedieTerms* terms) {
  if (!parameters_in_domain(p, phi) || std::isnan(mu) || std::isnan(y)) {
    return kNaN;
  }
  if (y <= 0) return 0;
  const TweediePower w(p);
  const SeriesParameters s = series_parameters(
      w, mu, std::pow(mu, p - 1), std::pow(mu, 2 - p), phi);
  return series_density(w, s, value_of(w, y), terms);
}

namespace {

P1Parameters p1_parameters(const TweediePower& w, double mu, double mu_pm1,
                           double mu_2mp, double phi) {
  const double p = w.p;
  const double lambda = mu_2mp / ((2 - p) * phi);
  const double k = (2 - p) / (p - 1);
  const double beta = 1 / (mu_pm1 * (p - 1) * phi);
  const double lambda1 = lambda - kLambdaStep;
  const double mu1 = lambda1 * k / beta;
  const double phi1 =
      (k + 1) / (std::pow(lambda1 * k, 1 / (k + 1)) * std::pow(beta, k / (k + 1)));
  P1Parameters at;
  at.mu_pm1 = mu_pm1;
  at.mu_2mp = mu_2mp;
  at.f = series_parameters(w, mu, mu_pm1, mu_2mp, phi);
  // Not numbers when lambda <= 1e-8: the density then is not one either.
  at.shifted = series_parameters(w, mu1, std::pow(mu1, p - 1),
                                 std::pow(mu1, 2 - p), phi1);
  return at;
}

}  // namespace

P1Parameters tweedie_p1_parameters(const TweediePower& w, double mu,
                                   double phi) {
  return p1_parameters(w, mu, std::pow(mu, w.p - 1), std::pow(mu, 2 - w.p), phi);
}

P1Parameters tweedie_p1_parameters(const TweediePower& w, double mu,
                                   const P1Parameters& same_mean, double phi) {
  return p1_parameters(w, mu, same_mean.mu_pm1, same_mean.mu_2mp, phi);
}

// Density of 1 + N gamma increments, N Poisson: f + df/dlambda, the
// derivative taken as a backward difference of 1e-8 in lambda at fixed
// increments.
double tweedie_p1_density(const TweediePower& w, const P1Parameters& at,
                          double y, TweedieTerms* terms) {
  if (!at.f.defined || std::isnan(y)) return kNaN;
  if (y <= 0) return 0;
  const Value v = value_of(w, y);
  const double f = series_density(w, at.f, v, terms);
  const double f1 = at.shifted.defined ? series_density(w, at.shifted, v, terms)
                                       : kNaN;
  return f + 1e8 * (f - f1);
}

double tweedie_p1_density(double y, double p, double mu, double phi,
                          TweedieTerms* terms) {
  if (!parameters_in_domain(p, phi) || std::isnan(mu) || std::isnan(y)) {
    return kNaN;
  }
  if (y <= 0) return 0;
  const TweediePower w(p);
  return tweedie_p1_density(w, tweedie_p1_parameters(w, mu, phi), y, terms);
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
