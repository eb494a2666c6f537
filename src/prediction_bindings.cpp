// The window interpolation of predict as a .Call routine, so that tests
// can hold it against linearinterp on arbitrary knots.
#include <vector>

#include "bindings.h"
#include "host/entry_guard.h"
#include "prediction/window.h"

extern "C" SEXP sl_interpolate_window(SEXP window, SEXP depths, SEXP ages) {
  return sl::guarded_value([&](auto&& give) {
    const R_xlen_t w = XLENGTH(window);
    sl::Window win;
    win.depth.assign(REAL(window), REAL(window) + w);
    win.row.assign(static_cast<size_t>(w), 0);
    win.age.assign(static_cast<size_t>(w), 0.0);
    sl::interpolate_window(win, static_cast<int>(XLENGTH(depths)), REAL(depths),
                           REAL(ages));
    give([&] {
      SEXP out = Rf_allocVector(REALSXP, w);
      for (R_xlen_t i = 0; i < w; ++i) REAL(out)[i] = win.age[static_cast<size_t>(i)];
      return out;
    });
  });
}
