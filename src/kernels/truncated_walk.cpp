// Truncated normal draws and the bounded random-walk proposal built on them.

#include <cmath>

#include "kernels/kernels.h"

#include <Rmath.h>

namespace {

// Square root of the ratio of the normal to the Cauchy density, up to a
// constant: g(x) = exp(-x^2/4) / cos(atan x).
double envelope_root(double x) {
  return std::exp(-0.25 * (x * x)) / std::cos(std::atan(x));
}

// Largest value of g over the real line, reached at x = +-1.
const double kEnvelopeMax = std::exp(-0.25) * 1.4142135623730951;

}  // namespace

extern "C" {

// Standard normal conditioned to [lower, upper], by rejection from a Cauchy
// density restricted to the interval (x = tan theta, theta uniform).
double rtruncn(double lower, double upper) {
  const double tL = std::atan(lower);
  const double tU = std::atan(upper);
  const double gL = envelope_root(lower);
  const double gU = envelope_root(upper);
  double M = gL > gU ? gL : gU;
  // g rises on [0, 1] and falls beyond: an interval that reaches into
  // (-1, 1) needs the global maximum as its bound.
  if (lower < 1 && upper > -1) M = kEnvelopeMax;
  for (;;) {
    const double u = Rf_runif(0, 1);
    const double theta = Rf_runif(tL, tU);
    const double x = std::tan(theta);
    if (x * x <= -4 * std::log(M * std::sqrt(u) * std::cos(theta))) return x;
  }
}

double truncatedwalk(double current, double sd, double lower, double upper) {
  return current + sd * rtruncn((lower - current) / sd, (upper - current) / sd);
}

// Hastings factor q(current | proposed) / q(proposed | current): the normal
// kernels cancel, leaving the two truncation masses.
double truncatedrat(double current, double sd, double lower, double upper,
                    double proposed) {
  const double P1 = Rf_pnorm5((lower - current) / sd, 0, 1, 1, 0);
  const double P2 = Rf_pnorm5((upper - current) / sd, 0, 1, 1, 0);
  const double P3 = Rf_pnorm5((lower - proposed) / sd, 0, 1, 1, 0);
  const double P4 = Rf_pnorm5((upper - proposed) / sd, 0, 1, 1, 0);
  return (P2 - P1) / (P4 - P3);
}

// Metropolis-Hastings choice; a ratio that is not a number keeps the old
// value, one that overflows takes the new.
double UpdateMCMC(double newLog, double oldLog, double newValue,
                  double oldValue, double rat) {
  const double u = Rf_runif(0, 1);
  if (std::exp(newLog - oldLog) * rat > u) return newValue;
  return oldValue;
}

}  // extern "C"
