#include "prediction/window.h"

#include "kernels/kernels.h"

namespace sl {

Window select_window(double lower, double upper,
                     const std::vector<double>& design) {
  const int m = static_cast<int>(design.size());
  const int w = GetLengthCurrentDepths(lower, upper, design.data(), m);
  Window window;
  window.depth.resize(static_cast<std::size_t>(w));
  window.row.resize(static_cast<std::size_t>(w));
  window.age.resize(static_cast<std::size_t>(w));
  if (w > 0) {
    GetCurrentDepths(lower, upper, design.data(), m, window.depth.data());
    GetCurrentDepthRows(lower, upper, design.data(), m, window.row.data());
  }
  return window;
}

void interpolate_window(Window& window, int count, const double* depths,
                        const double* ages) {
  for (int j = 0; j < window.size(); ++j) {
    window.age[j] = linearinterp(count, window.depth[j], depths, ages);
  }
}

void write_window(const Window& window, std::vector<double>& prediction) {
  for (int j = 0; j < window.size(); ++j) {
    prediction[window.row[j]] = window.age[j];
  }
}

}  // namespace sl
