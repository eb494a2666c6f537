#include "prediction/window.h"

#include <algorithm>
#include <utility>

#include "kernels/kernels.h"

namespace sl {

DesignDepths::DesignDepths(std::vector<double> depths)
    : depth(std::move(depths)),
      ascending(std::is_sorted(depth.begin(), depth.end())) {}

Window select_window(double lower, double upper, const DesignDepths& design) {
  const std::vector<double>& x = design.depth;
  const int m = static_cast<int>(x.size());
  Window window;
  if (design.ascending) {
    // The depths are numbers (the reader refuses others), so the ones in
    // [lower, upper] are exactly those from the first >= lower to the last
    // <= upper.
    const auto begin = std::lower_bound(x.begin(), x.end(), lower);
    const auto end = std::upper_bound(x.begin(), x.end(), upper);
    if (begin < end) {
      window.depth.assign(begin, end);
      const int first = static_cast<int>(begin - x.begin());
      window.row.resize(window.depth.size());
      for (std::size_t j = 0; j < window.row.size(); ++j) {
        window.row[j] = first + static_cast<int>(j);
      }
    }
    window.age.resize(window.depth.size());
    return window;
  }
  const int w = GetLengthCurrentDepths(lower, upper, x.data(), m);
  window.depth.resize(static_cast<std::size_t>(w));
  window.row.resize(static_cast<std::size_t>(w));
  window.age.resize(static_cast<std::size_t>(w));
  if (w > 0) {
    GetCurrentDepths(lower, upper, x.data(), m, window.depth.data());
    GetCurrentDepthRows(lower, upper, x.data(), m, window.row.data());
  }
  return window;
}

namespace {

// Value of segment j at x, as linearinterp computes it.
inline double segment_value(int j, double x, const double* xs,
                            const double* ys) {
  if (x == xs[j]) return ys[j];
  return ys[j] + (x - xs[j]) / (xs[j + 1] - xs[j]) * (ys[j + 1] - ys[j]);
}

inline bool brackets(int j, double x, const double* xs) {
  return (xs[j] <= x && x <= xs[j + 1]) || (xs[j + 1] <= x && x <= xs[j]);
}

}  // namespace

// The knots of a bridge rise from the upper dated depth, apart from a turn
// back of less than one grid step at its top; the knots of a walk rise (or
// fall) throughout. So the knots split into a short irregular head, scanned
// segment by segment for every depth as linearinterp does, and a monotone
// tail in which the first bracketing segment moves one way as the depths
// move the other: one sweep over the tail serves a whole sorted window.
// The first bracketing segment, and so every result, is linearinterp's.
void interpolate_window(Window& window, int count, const double* depths,
                        const double* ages) {
  const int w = window.size();
  if (w == 0) return;
  if (count < 2) {
    for (int e = 0; e < w; ++e) window.age[e] = -999;
    return;
  }
  const int last = count - 2;  // last segment
  // Direction of the tail from the last segment that moves; a tail of equal
  // knots counts as rising.
  int direction = 1;
  for (int j = last; j >= 0; --j) {
    if (depths[j] < depths[j + 1]) break;
    if (depths[j] > depths[j + 1]) {
      direction = -1;
      break;
    }
  }
  // First segment of the monotone tail (last + 1 when there is none);
  // comparisons with not-a-number fail, so such knots stay in the head.
  auto monotone = [&](int s) {
    return direction > 0 ? depths[s] <= depths[s + 1]
                         : depths[s] >= depths[s + 1];
  };
  int tail = last + 1;
  while (tail > 0 && monotone(tail - 1)) --tail;

  // Walk the window so that x moves along the tail: ascending for a rising
  // tail. The window is in design-depth order, usually ascending.
  const bool reverse = direction < 0;
  int j = tail;
  double previous = 0;
  bool have_previous = false;
  for (int step = 0; step < w; ++step) {
    const int e = reverse ? w - 1 - step : step;
    const double x = window.depth[e];
    double result = -999;
    bool found = false;
    for (int h = 0; h < tail; ++h) {
      if (brackets(h, x, depths)) {
        result = segment_value(h, x, depths, ages);
        found = true;
        break;
      }
    }
    if (!found && x == x) {
      // In the tail the first segment holding x is the first whose far end
      // reaches x, provided the tail's first knot does not lie beyond x.
      const bool onward = direction > 0 ? x >= previous : x <= previous;
      if (!have_previous || !onward) j = tail;
      while (j <= last &&
             !(direction > 0 ? depths[j + 1] >= x : depths[j + 1] <= x)) {
        ++j;
      }
      if (j <= last && brackets(j, x, depths)) {
        result = segment_value(j, x, depths, ages);
      }
      previous = x;
      have_previous = true;
    }
    window.age[e] = result;
  }
}

void write_window(const Window& window, std::vector<double>& prediction) {
  for (int j = 0; j < window.size(); ++j) {
    prediction[window.row[j]] = window.age[j];
  }
}

}  // namespace sl
