// The index range over which the Tweedie series W is summed; shared by
// dtweedielogwsmallp and the test bindings that check the range search.
#ifndef SEDALITH_KERNELS_TWEEDIE_SERIES_H
#define SEDALITH_KERNELS_TWEEDIE_SERIES_H

#include <vector>

namespace sl {

// The log-gamma part of the series terms, lgamma(j + 1) + lgamma(-alpha j),
// depends only on j and the power: a run that evaluates many densities at
// one power keeps it in a table instead of computing it again.
class TweedieTerms {
 public:
  explicit TweedieTerms(double p);
  double power() const { return p_; }
  // The table covering j = 0 .. jhi, or nullptr when jhi is beyond what the
  // table is allowed to hold (the caller then computes the terms itself).
  const double* upto(int jhi);

 private:
  double p_;
  double a_;
  std::vector<double> table_;
};

// The densities with an optional table (nullptr: compute every term). The
// results are the same doubles either way.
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
