/*
 * Scores a determination by a normal log-density around the curve row nearest its calendar age,
 * without interpolating; the overloads differ only in the mean.
 */
#include "host/radiocarbon.h"

#include <cmath>

#include <Rmath.h>

namespace sl {

double dlogradiocarbon(double y, double e, double age,
                       const CalibrationCurve& curve) {
  const int r = GetCurveRow(age);
  const double mean = curve.radiocarbon[r];
  // Variances add, not deviations: 0.03 and 0.04 give 0.05.
  const double sd = std::sqrt(curve.sd[r] * curve.sd[r] + e * e);
  return Rf_dnorm4(y, mean, sd, 1);
}

double dlogradiocarbon(double y, double e, double age,
                       const CalibrationCurve& curve, int outlier1,
                       double shift1, int outlier2, double shift2) {
  const int r = GetCurveRow(age);
  // Keep the brackets: regrouping floating-point sums can change the last bits.
  const double mean =
      (curve.radiocarbon[r] + outlier1 * shift1) + outlier2 * shift2;
  const double sd = std::sqrt(curve.sd[r] * curve.sd[r] + e * e);
  return Rf_dnorm4(y, mean, sd, 1);
}

}  // namespace sl
