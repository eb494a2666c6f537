/*
 * Gives the log density of a radiocarbon determination at a calendar age, as a normal around the
 * curve's value in the row GetCurveRow picks.
 */
#include "host/radiocarbon.h"

#include <cmath>

#include <Rmath.h>

namespace sl {

double dlogradiocarbon(double y, double e, double age,
                       const CalibrationCurve& curve) {
  const int r = GetCurveRow(age);
  const double mean = curve.radiocarbon[r];
  // Curve and measurement errors are combined as variances: 0.03 and 0.04 give 0.05.
  const double sd = std::sqrt(curve.sd[r] * curve.sd[r] + e * e);
  return Rf_dnorm4(y, mean, sd, 1);
}

double dlogradiocarbon(double y, double e, double age,
                       const CalibrationCurve& curve, int J1, double S1,
                       int J2, double S2) {
  const int r = GetCurveRow(age);
  // Each J scales its shift S, so with both J zero this equals the plain overload.
  const double mean = (curve.radiocarbon[r] + J1 * S1) + J2 * S2;
  const double sd = std::sqrt(curve.sd[r] * curve.sd[r] + e * e);
  return Rf_dnorm4(y, mean, sd, 1);
}

}  // namespace sl
