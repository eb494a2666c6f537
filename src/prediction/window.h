// The design depths that fall inside one depth window, and the writing of
// their ages into the prediction row.
#ifndef SEDALITH_PREDICTION_WINDOW_H
#define SEDALITH_PREDICTION_WINDOW_H

#include <vector>

namespace sl {

struct Window {
  std::vector<double> depth;  // m, in design-depth order
  std::vector<int> row;       // position of each in the design depths
  std::vector<double> age;    // kyr BP, filled by the caller
  int size() const { return static_cast<int>(depth.size()); }
};

// The design depths, in file order. When they ascend, as design depth files
// usually do, the depths of a window are one run of them, found by binary
// search instead of a scan of them all.
struct DesignDepths {
  std::vector<double> depth;
  bool ascending;
  explicit DesignDepths(std::vector<double> depths);
};

// The design depths with lower <= x <= upper (both ends included), in
// design-depth order.
Window select_window(double lower, double upper, const DesignDepths& design);

// Ages of the window entries from the piecewise-linear curve through the
// `count` knots (first bracketing segment; -999 where none brackets).
void interpolate_window(Window& window, int count, const double* depths,
                        const double* ages);

void write_window(const Window& window, std::vector<double>& prediction);

}  // namespace sl

#endif
