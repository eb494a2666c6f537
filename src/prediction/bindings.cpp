// The window interpolation of predict as a .Call routine, so that tests
// can hold it against linearinterp on arbitrary knots.
#include <vector>

#include "host/bindings.h"
#include "prediction/window.h"

extern "C" SEXP sl_interpolate_window(SEXP window, SEXP depths, SEXP ages) {
  const R_xlen_t w = XLENGTH(window);
  std::vector<double> result(static_cast<size_t>(w));
  {
    sl::Window win;
    win.depth.assign(REAL(window), REAL(window) + w);
    win.row.assign(static_cast<size_t>(w), 0);
    win.age.assign(static_cast<size_t>(w), 0.0);
    sl::interpolate_window(win, static_cast<int>(XLENGTH(depths)), REAL(depths),
                           REAL(ages));
    result = win.age;
  }
  SEXP out = PROTECT(Rf_allocVector(REALSXP, w));
  for (R_xlen_t i = 0; i < w; ++i) REAL(out)[i] = result[static_cast<size_t>(i)];
  UNPROTECT(1);
  return out;
}
