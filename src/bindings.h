// .Call routines that hand the kernels and parsers to R code and tests
// (bindings.cpp, prediction_bindings.cpp), registered by init.cpp.
#ifndef SEDALITH_BINDINGS_H
#define SEDALITH_BINDINGS_H

#include <Rinternals.h>

extern "C" {
// R code reaches these routines through .Call, which passes and returns only SEXP. C linkage keeps
// the names unmangled and rules out overloads, so each routine needs a name of its own. A changed
// parameter list also has to be carried to the registration and to the R callers.
SEXP sl_rtruncn(SEXP lower, SEXP upper, SEXP n);
SEXP sl_truncatedwalk(SEXP current, SEXP sd, SEXP lower, SEXP upper, SEXP n);
SEXP sl_truncatedrat(SEXP current, SEXP sd, SEXP lower, SEXP upper,
                     SEXP proposed);
// The new log and value come before the old ones in each pair; with everything typed SEXP, the
// compiler can't catch a swap.
SEXP sl_UpdateMCMC(SEXP new_log, SEXP old_log, SEXP new_value, SEXP old_value,
                   SEXP rat);
SEXP sl_dtweedielogwsmallp(SEXP y, SEXP phi, SEXP p);
// The power p comes first here, second in sl_dtweediep1 and last in sl_dtweedielogwsmallp, so
// arguments can't be copied from one call to another.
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
