// The Tweedie series in pieces, for callers that evaluate many densities:
// the constants of a power, the parts of a density that depend on its
// parameters alone, and a table of the log-gamma parts of the terms. Built
// from these, a density is the same double as the exported kernels give.
#ifndef SEDALITH_KERNELS_TWEEDIE_SERIES_H
#define SEDALITH_KERNELS_TWEEDIE_SERIES_H

#include <vector>

namespace sl {

// The Tweedie power of the accumulation model, and p - 1 and 2 - p as the
// doubles they evaluate to (p - 1 is 0.19999999999999996, not 0.2).
constexpr double kTweediePower = 1.2;
constexpr double kTweediePMinusOne = kTweediePower - 1;
constexpr double kTweedieTwoMinusP = 2 - kTweediePower;

// What depends on the power alone.
struct TweediePower {
  double p;
  double a;        // alpha = (2 - p) / (1 - p)
  double log_pm1;  // ln(p - 1)
  double log_2mp;  // ln(2 - p)
  double log_ma;   // ln(-alpha)
  explicit TweediePower(double p);
};

// The log-gamma part of the series terms, lgamma(j + 1) + lgamma(-alpha j),
// depends only on j and the power: a run that evaluates many densities at
// one power keeps it in a table instead of computing it again.
class TweedieTerms {
 public:
  explicit TweedieTerms(double p) : power_(p) {}
  const TweediePower& power() const { return power_; }
  // The table covering j = 0 .. jhi, or nullptr when jhi is beyond what the
  // table is allowed to hold (the caller then computes the terms itself).
  const double* upto(int jhi);
  // ln j for a whole j, as std::log gives it, from a table kept likewise.
  double log_of(int j);

 private:
  TweediePower power_;
  std::vector<double> table_;
  std::vector<double> logs_;
};

// One series density f(y; mu, phi, p) without y: phi, ln phi, the gamma
// scale and the Poisson mean.
struct SeriesParameters {
  bool defined;  // false: the density is not a number
  double phi;
  double log_phi;
  double gamma;
  double lambda;
};

// The at-least-one-increment density without y: the series at (mu, phi)
// and at the shifted (mu', phi') of its backward difference.
struct P1Parameters {
  double mu_pm1;  // mu^(p - 1)
  double mu_2mp;  // mu^(2 - p)
  SeriesParameters f;
  SeriesParameters shifted;
};

P1Parameters tweedie_p1_parameters(const TweediePower& power, double mu,
                                   double phi);
// The same for a new phi at the mean of `same_mean`.
P1Parameters tweedie_p1_parameters(const TweediePower& power, double mu,
                                   const P1Parameters& same_mean, double phi);
double tweedie_p1_density(const TweediePower& power, const P1Parameters& at,
                          double y, TweedieTerms* terms);

// The densities with an optional table (nullptr: compute every term).
double tweedie_log_w(double y, double phi, double p, TweedieTerms* terms);
double tweedie_series_density(double p, double y, double mu, double phi,
                              TweedieTerms* terms);
double tweedie_p1_density(double y, double p, double mu, double phi,
                          TweedieTerms* terms);

// Finds jlo..jhi around the largest term of W(y, phi, p). Returns false,
// leaving jlo and jhi untouched, for the arguments the series cannot take.
bool tweedie_series_range(double y, double phi, double p, int* jlo, int* jhi);

}  // namespace sl

#endif
