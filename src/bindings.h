// .Call routines that hand the kernels and parsers to R code and tests.
#ifndef SEDALITH_BINDINGS_H
#define SEDALITH_BINDINGS_H

#include <Rinternals.h>

// X(name, number of arguments), one line per routine.
#define SEDALITH_CALL_ROUTINES(X) \
  X(sl_rtruncn, 3)                \
  X(sl_truncatedwalk, 5)          \
  X(sl_truncatedrat, 5)           \
  X(sl_UpdateMCMC, 5)             \
  X(sl_dtweedielogwsmallp, 3)     \
  X(sl_dtweedieseriessmallp, 4)   \
  X(sl_dtweediep1, 4)             \
  X(sl_tweedie_series_range, 3)   \
  X(sl_diff, 1)                   \
  X(sl_compare, 2)                \
  X(sl_seq, 3)                    \
  X(sl_Max, 2)                    \
  X(sl_Max2, 2)                   \
  X(sl_linearinterp, 3)           \
  X(sl_depth_window, 3)           \
  X(sl_fact, 1)                   \
  X(sl_dlogbinom, 3)              \
  X(sl_curve_row, 1)              \
  X(sl_dlogradiocarbon, 5)        \
  X(sl_parse_curve, 1)            \
  X(sl_parse_determinations, 2)   \
  X(sl_interpolate_window, 3)     \
  X(sl_upward_walks, 8)           \
  X(sl_bridges, 7)                \
  X(sl_format_fixed, 1)           \
  X(sl_unwind_probe, 1)

extern "C" {
SEXP sl_rtruncn(SEXP lower, SEXP upper, SEXP n);
SEXP sl_truncatedwalk(SEXP current, SEXP sd, SEXP lower, SEXP upper, SEXP n);
SEXP sl_truncatedrat(SEXP current, SEXP sd, SEXP lower, SEXP upper,
                     SEXP proposed);
SEXP sl_UpdateMCMC(SEXP newLog, SEXP oldLog, SEXP newValue, SEXP oldValue,
                   SEXP rat);
SEXP sl_dtweedielogwsmallp(SEXP y, SEXP phi, SEXP p);
SEXP sl_dtweedieseriessmallp(SEXP p, SEXP y, SEXP mu, SEXP phi);
SEXP sl_dtweediep1(SEXP y, SEXP p, SEXP mu, SEXP phi);
SEXP sl_tweedie_series_range(SEXP y, SEXP phi, SEXP p);
SEXP sl_diff(SEXP values);
SEXP sl_compare(SEXP a, SEXP b);
SEXP sl_seq(SEXP from, SEXP to, SEXP n);
SEXP sl_Max(SEXP values, SEXP n);
SEXP sl_Max2(SEXP a, SEXP b);
SEXP sl_linearinterp(SEXP x, SEXP xs, SEXP ys);
SEXP sl_depth_window(SEXP lower, SEXP upper, SEXP depths);
SEXP sl_fact(SEXP n);
SEXP sl_dlogbinom(SEXP k, SEXP n, SEXP p);
SEXP sl_curve_row(SEXP age);
SEXP sl_dlogradiocarbon(SEXP y, SEXP e, SEXP age, SEXP curve_radiocarbon,
                        SEXP curve_sd);
SEXP sl_parse_curve(SEXP bytes);
SEXP sl_parse_determinations(SEXP bytes, SEXP count);
SEXP sl_format_fixed(SEXP values);
SEXP sl_unwind_probe(SEXP fun);
// Defined with the prediction code it exposes.
SEXP sl_interpolate_window(SEXP window, SEXP depths, SEXP ages);
SEXP sl_upward_walks(SEXP top, SEXP top_age, SEXP mean, SEXP dispersion,
                     SEXP design, SEXP minimum_age, SEXP draws,
                     SEXP conditioned);
SEXP sl_bridges(SEXP dated, SEXP ages, SEXP mean, SEXP dispersion,
                SEXP design, SEXP draws, SEXP flat);
}

#endif
