// Pieces of prediction as .Call routines for tests: the window
// interpolation, to hold against linearinterp on arbitrary knots; the walk
// above the first dated depth, redrawn or drawn given the minimum age; the
// bridge of one interval, as predict draws it or of a flat expected rate.
#include <algorithm>
#include <vector>

#include "arguments.h"
#include "bindings.h"
#include "host/entry_guard.h"
#include "prediction/conditioned_walk.h"
#include "prediction/extrapolation.h"
#include "prediction/flat_bridge.h"
#include "prediction/record.h"
#include "prediction/window.h"

namespace {

// `n` draws of the ages at the design depths, each by `draw(row)` on a row
// of zeros, with R's generator loaded: a draws x depths matrix, by column.
template <class Draw>
std::vector<double> draws_by_depth(int n, const sl::DesignDepths& depths,
                                   Draw&& draw) {
  const std::size_t m = depths.depth.size();
  std::vector<double> out(static_cast<std::size_t>(n) * m);
  std::vector<double> row(m);
  sl::load_generator();
  for (int i = 0; i < n; ++i) {
    std::fill(row.begin(), row.end(), 0.0);
    draw(row);
    for (std::size_t k = 0; k < m; ++k) out[i + k * n] = row[k];
  }
  sl::store_generator();
  return out;
}

SEXP draws_matrix(const std::vector<double>& out, int n,
                  const sl::DesignDepths& depths) {
  SEXP result = Rf_allocMatrix(REALSXP, n, static_cast<int>(depths.depth.size()));
  std::copy(out.begin(), out.end(), REAL(result));
  return result;
}

}  // namespace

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

// `draws` walks up from the dated depth `top` (m, age `top_age` kyr) of a
// record of accumulation `mean` (kyr per m) and `dispersion`: a draws x
// design depths matrix of the ages (0 outside the window above), from
// extrapolate_above() or, with `conditioned`, extrapolate_above_conditioned().
extern "C" SEXP sl_upward_walks(SEXP top, SEXP top_age, SEXP mean,
                                SEXP dispersion, SEXP design,
                                SEXP minimum_age, SEXP draws,
                                SEXP conditioned) {
  return sl::guarded_value([&](auto&& give) {
    using sl::arg::exactly;
    sl::arg::numbers(top, "top", exactly(1));
    sl::arg::numbers(top_age, "top_age", exactly(1));
    sl::arg::numbers(mean, "mean", exactly(1));
    sl::arg::numbers(dispersion, "dispersion", exactly(1));
    sl::arg::numbers(design, "design");
    sl::arg::numbers(minimum_age, "minimum_age", exactly(1));
    const int n = sl::arg::count(draws, "draws");
    const bool exact = sl::arg::flag(conditioned, "conditioned");
    const sl::DesignDepths depths(std::vector<double>(
        REAL(design), REAL(design) + XLENGTH(design)));
    const sl::AccumulationRates rates =
        sl::accumulation_rates(REAL(mean)[0], REAL(dispersion)[0]);
    const std::vector<double> out = draws_by_depth(n, depths, [&](std::vector<double>& row) {
      if (exact) {
        sl::extrapolate_above_conditioned(REAL(top)[0], REAL(top_age)[0],
                                          rates, depths,
                                          REAL(minimum_age)[0], row);
      } else {
        sl::extrapolate_above(REAL(top)[0], REAL(top_age)[0], rates, depths,
                              REAL(minimum_age)[0], row);
      }
    });
    give([&] { return draws_matrix(out, n, depths); });
  });
}

// `draws` bridges between the dated depths dated[0] < dated[1] (m) of ages
// ages[0] and ages[1] (kyr) of a record of accumulation `mean` and
// `dispersion`: a draws x design depths matrix of the ages (0 outside the
// interval), from bridge_interval() or, with `flat`, flat_bridge_interval().
extern "C" SEXP sl_bridges(SEXP dated, SEXP ages, SEXP mean, SEXP dispersion,
                           SEXP design, SEXP draws, SEXP flat) {
  return sl::guarded_value([&](auto&& give) {
    using sl::arg::exactly;
    sl::arg::numbers(dated, "dated", exactly(2));
    sl::arg::numbers(ages, "ages", exactly(2));
    sl::arg::numbers(mean, "mean", exactly(1));
    sl::arg::numbers(dispersion, "dispersion", exactly(1));
    sl::arg::numbers(design, "design");
    const int n = sl::arg::count(draws, "draws");
    const bool model = sl::arg::flag(flat, "flat");
    const sl::DesignDepths depths(std::vector<double>(
        REAL(design), REAL(design) + XLENGTH(design)));
    const sl::AccumulationRates rates =
        sl::accumulation_rates(REAL(mean)[0], REAL(dispersion)[0]);
    const sl::Interval interval = {0,          REAL(dated)[0],
                                   REAL(dated)[1],
                                   REAL(dated)[1] - REAL(dated)[0],
                                   REAL(ages)[0], REAL(ages)[1]};
    const std::vector<double> out = draws_by_depth(n, depths, [&](std::vector<double>& row) {
      if (model) {
        sl::flat_bridge_interval(interval, rates, depths, row, 1);
      } else {
        sl::bridge_interval(interval, rates, depths, row, 1);
      }
    });
    give([&] { return draws_matrix(out, n, depths); });
  });
}
