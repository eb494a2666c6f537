// The window interpolation of predict as a .Call routine, so that tests
// can hold it against linearinterp on arbitrary knots.
#include <vector>

#include "arguments.h"
#include "bindings.h"
#include "host/entry_guard.h"
#include "prediction/window.h"

extern "C" SEXP sl_interpolate_window(SEXP window, SEXP depths, SEXP ages) {
  return sl::guarded_value([&](auto&& give) {
    const R_xlen_t w = XLENGTH(sl::arg::reals(window, "window"));
    const int count = sl::arg::length_of(sl::arg::reals(depths, "depths"), "depths");
    sl::arg::reals(ages, "ages", sl::arg::exactly(count));
    sl::Window win;
    win.depth.assign(REAL(window), REAL(window) + w);
    win.row.assign(static_cast<size_t>(w), 0);
    win.age.assign(static_cast<size_t>(w), 0.0);
    sl::interpolate_window(win, count, REAL(depths), REAL(ages));
    give([&] { return sl::as_reals(win.age); });
  });
}
