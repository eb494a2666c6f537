// Array, depth-window and counting utilities shared by the samplers and
// the prediction.
#include <cmath>

#include "kernels/kernels.h"

extern "C" {

int diff(const double* values, const int* n, double* out) {
  for (int i = 0; i < *n - 1; ++i) out[i] = values[i + 1] - values[i];
  return 0;
}

// For qsort over 32-bit integers, ascending. The callers' values stay far
// enough from the limits of int that the difference cannot overflow.
int compare(const void* a, const void* b) {
  return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

int seq(double from, double to, double n, double* out) {
  const double step = (to - from) / (n - 1);
  for (int i = 0; i < n; ++i) out[i] = from + step * i;
  return 0;
}

double Max(const double* values, int n) {
  double m = values[0];
  for (int i = 0; i < n; ++i) {
    if (values[i] > m) m = values[i];
  }
  return m;
}

double Max2(double a, double b) { return a > b ? a : b; }

// Interpolation in a table whose xs may rise or fall: the first pair of
// knots whose closed range holds x decides; -999 marks no such pair.
double linearinterp(int n, double x, const double* xs, const double* ys) {
  for (int i = 0; i < n - 1; ++i) {
    if ((xs[i] <= x && x <= xs[i + 1]) || (xs[i + 1] <= x && x <= xs[i])) {
      if (x == xs[i]) return ys[i];
      return ys[i] + (x - xs[i]) / (xs[i + 1] - xs[i]) * (ys[i + 1] - ys[i]);
    }
  }
  return -999;
}

int GetLengthCurrentDepths(double lower, double upper, const double* depths,
                           int n) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (lower <= depths[i] && depths[i] <= upper) ++count;
  }
  return count;
}

int GetCurrentDepths(double lower, double upper, const double* depths, int n,
                     double* out) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (lower <= depths[i] && depths[i] <= upper) out[k++] = depths[i];
  }
  return 0;
}

int GetCurrentDepthRows(double lower, double upper, const double* depths,
                        int n, int* rows) {
  int k = 0;
  for (int i = 0; i < n; ++i) {
    if (lower <= depths[i] && depths[i] <= upper) rows[k++] = i;
  }
  return 0;
}

// Exact up to 12!, the largest factorial a 32-bit integer holds.
int fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); }

double dlogbinom(int k, int n, double p) {
  return std::log(static_cast<double>(fact(n))) -
         std::log(static_cast<double>(fact(k))) -
         std::log(static_cast<double>(fact(n - k))) + k * std::log(p) +
         (n - k) * std::log(1 - p);
}

}  // extern "C"
