#include "prediction/summary.h"

#include <algorithm>
#include <cmath>

namespace sl {

namespace {

// The k-th smallest (0-based) of the values; reorders them.
double order_statistic(std::vector<double>& v, std::size_t k) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k),
                   v.end());
  return v[k];
}

// R's mean() of two doubles: a long double sum, divided, then corrected
// by the mean of the residuals.
double mean_of_two(double a, double b) {
  long double s = 0;
  s += a;
  s += b;
  s /= 2;
  if (std::isfinite(static_cast<double>(s))) {
    long double t = 0;
    t += a - s;
    t += b - s;
    s += t / 2;
  }
  return static_cast<double>(s);
}

// A product rounded to a double on its own. R rounds each operation of
// (1 - h) * lo + h * hi; a compiler may otherwise fuse a product into the
// sum (one rounding), which changes the last bit.
double rounded(double x) {
  volatile double stored = x;
  return stored;
}

}  // namespace

void summarise_column(const double* x, std::size_t rows,
                      const std::vector<double>& probs, double missing,
                      std::vector<double>& buffer, double& median,
                      double* quantiles) {
  buffer.clear();
  for (std::size_t i = 0; i < rows; ++i) {
    if (!std::isnan(x[i])) buffer.push_back(x[i]);
  }
  const std::size_t n = buffer.size();
  if (n == 0) {
    median = missing;
    for (std::size_t j = 0; j < probs.size(); ++j) quantiles[j] = missing;
    return;
  }
  // median(): the middle value, or the mean of the two middle ones.
  const std::size_t half = (n + 1) / 2;  // 1-based
  if (n % 2 == 1) {
    median = order_statistic(buffer, half - 1);
  } else {
    const double lower = order_statistic(buffer, half - 1);
    // nth_element leaves only values >= lower after it.
    const double upper = *std::min_element(
        buffer.begin() + static_cast<std::ptrdiff_t>(half), buffer.end());
    median = mean_of_two(lower, upper);
  }
  // quantile(type = 7): index 1 + (n - 1) p, interpolated between the
  // order statistics below and above it when they differ.
  for (std::size_t j = 0; j < probs.size(); ++j) {
    const double index = 1 + static_cast<double>(n - 1) * probs[j];
    const double lo = std::floor(index);
    const double hi = std::ceil(index);
    double q = order_statistic(buffer, static_cast<std::size_t>(lo) - 1);
    if (index > lo) {
      const double above =
          order_statistic(buffer, static_cast<std::size_t>(hi) - 1);
      if (above != q) {
        const double h = index - lo;
        q = rounded((1 - h) * q) + rounded(h * above);
      }
    }
    quantiles[j] = q;
  }
}

}  // namespace sl
