// The window interpolation of predict as a .Call routine, so that tests
// can hold it against linearinterp on arbitrary knots.
#include <vector>

#include "host/bindings.h"
#include "host/entry_guard.h"
#include "prediction/window.h"

extern "C" SEXP sl_interpolate_window(SEXP window, SEXP depths, SEXP ages) {
  SEXP result = R_NilValue;
  sl::guarded([&] {
    const R_xlen_t w = XLENGTH(window);
    sl::Window win;
    win.depth.assign(REAL(window), REAL(window) + w);
    win.row.assign(static_cast<size_t>(w), 0);
    win.age.assign(static_cast<size_t>(w), 0.0);
    sl::interpolate_window(win, static_cast<int>(XLENGTH(depths)), REAL(depths),
                           REAL(ages));
    sl::call_r([&] {
      result = Rf_allocVector(REALSXP, w);
      for (R_xlen_t i = 0; i < w; ++i) REAL(result)[i] = win.age[static_cast<size_t>(i)];
    });
  });
  return result;
}
