// Curve lookup and the log-likelihood of a radiocarbon determination.
#ifndef SEDALITH_HOST_RADIOCARBON_H
#define SEDALITH_HOST_RADIOCARBON_H

#include "host/inputs.h"

namespace sl {

// Row of a calendar age (kyr BP): the nearest year, halves up, plus 5.
// The caller keeps the age where a row exists (above -6.5 years and below
// 26000.5 years).
inline int GetCurveRow(double age) {
  return static_cast<int>(1000 * age + 0.5) + 5;
}

// Log-likelihood of radiocarbon age y (error e, kyr) at calendar age `age`.
double dlogradiocarbon(double y, double e, double age,
                       const CalibrationCurve& curve);

// The same with the outlier shifts of both kinds added to the curve, in
// that order: (curve + outlier1 * shift1) + outlier2 * shift2.
double dlogradiocarbon(double y, double e, double age,
                       const CalibrationCurve& curve, int outlier1,
                       double shift1, int outlier2, double shift2);

}  // namespace sl

#endif
