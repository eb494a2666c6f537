// The kernels and parsers as .Call routines. The package's R wrappers
// coerce their arguments; every routine still reads each one through the
// checked readers of arguments.h, inside guarded_value(), so that no
// argument can crash R. Scalar kernels are mapped over one argument's
// length, the others recycled (each needs at least one value unless the
// result is empty).
#include "bindings.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "arguments.h"
#include "host/entry_guard.h"
#include "host/error.h"
#include "host/fixed_format.h"
#include "host/inputs.h"
#include "host/radiocarbon.h"
#include "host/token_reader.h"
#include "kernels/kernels.h"
#include "kernels/tweedie_series.h"

namespace {

using sl::arg::integer_at;
using sl::arg::real_at;

// The largest n whose n! an int holds, for fact and dlogbinom.
constexpr int kLargestFactorial = 12;

// Ties an argument to the name its error messages use, so that a list of arguments can be checked
// in one loop.
struct Named {
  SEXP x;
  const char* name;
};

// f(i) for each value of the first of `args` (double vectors), the others
// recycled; with `draws`, R's generator is loaded around the loop.
template <class F>
SEXP map_reals(std::initializer_list<Named> args, F f, bool draws = false) {
  return sl::guarded_value([&](auto&& give) {
    // The first entry fixes the length of the result, so the order of the list matters and may
    // differ from the order in which the kernel takes its parameters.
    const Named& first = *args.begin();
    const R_xlen_t n = XLENGTH(sl::arg::reals(first.x, first.name));
    // With a first argument of length 3, one of length 2 is read at positions 0, 1, 0. If the
    // first is empty the others may be empty too: the loop below does not run, so no index is
    // taken modulo a zero length.
    for (const Named& a : args) {
      sl::arg::reals(a.x, a.name, sl::arg::recycled_over(n));
    }
    std::vector<double> out(static_cast<size_t>(n));
    // Loading and storing enclose the whole loop, so successive draws continue one stream. Without
    // `draws` R's generator is left alone.
    if (draws) sl::load_generator();
    for (R_xlen_t i = 0; i < n; ++i) out[static_cast<size_t>(i)] = f(i);
    if (draws) sl::store_generator();
    // The R vector is made last, from finished results; an error thrown by a check or by f(i)
    // leaves before anything is handed to R.
    give([&] { return sl::as_reals(out); });
  });
}

// A draw from a truncated normal loops until it falls inside its interval:
// an end that is not a number would keep it looping for ever.
template <class F>
SEXP draw_reals(SEXP n, std::initializer_list<Named> args, F f) {
  return sl::guarded_value([&](auto&& give) {
    // The length comes from `n` here and not from an argument, so zero draws are allowed and give
    // an empty vector.
    const int count = sl::arg::count(n, "n");
    for (const Named& a : args) {
      // numbers() refuses NA and NaN throughout the vector, even at positions beyond `count` that
      // no draw would use. Infinite values are accepted, so an interval may be open on a side.
      sl::arg::numbers(a.x, a.name, sl::arg::recycled_over(count));
    }
    std::vector<double> out(static_cast<size_t>(count));
    sl::load_generator();
    for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = f(i);
    sl::store_generator();
    give([&] { return sl::as_reals(out); });
  });
}

// A count of factorial's range, at the i-th value of `x`.
int factorial_count(SEXP x, const char* name, R_xlen_t i) {
  const int value = integer_at(x, i);
  // NA needs its own test: it is the lowest int and would pass the upper limit. The limit itself
  // follows from 12! = 479001600, which fits in a 32-bit int, while 13! = 6227020800 does not.
  // Negative values are let through to the kernel.
  if (value == NA_INTEGER || value > kLargestFactorial) {
    throw sl::Error(sl::format("`%s` must hold integers of at most %d, not %s",
                               name, kLargestFactorial,
                               value == NA_INTEGER ? "NA"
                                                   : sl::format("%d", value).c_str()));
  }
  return value;
}

}  // namespace

extern "C" {

SEXP sl_rtruncn(SEXP lower, SEXP upper, SEXP n) {
  // The lambda captures by reference, which is sound because draw_reals() finishes with it before
  // this routine returns.
  return draw_reals(n, {{lower, "lower"}, {upper, "upper"}}, [&](int i) {
    return rtruncn(real_at(lower, i), real_at(upper, i));
  });
}

SEXP sl_truncatedwalk(SEXP current, SEXP sd, SEXP lower, SEXP upper, SEXP n) {
  return draw_reals(
      n, {{current, "current"}, {sd, "sd"}, {lower, "lower"}, {upper, "upper"}},
      [&](int i) {
        return truncatedwalk(real_at(current, i), real_at(sd, i),
                             real_at(lower, i), real_at(upper, i));
      });
}

SEXP sl_truncatedrat(SEXP current, SEXP sd, SEXP lower, SEXP upper,
                     SEXP proposed) {
  // `proposed` leads the list so that one result is given per proposed value, although the kernel
  // takes it last. Several proposals can thus be tried against a single current value.
  return map_reals({{proposed, "proposed"}, {current, "current"}, {sd, "sd"},
                    {lower, "lower"}, {upper, "upper"}},
                   [&](R_xlen_t i) {
                     return truncatedrat(real_at(current, i), real_at(sd, i),
                                         real_at(lower, i), real_at(upper, i),
                                         real_at(proposed, i));
                   });
}

SEXP sl_UpdateMCMC(SEXP new_log, SEXP old_log, SEXP new_value, SEXP old_value,
                   SEXP rat) {
  // The last argument, true, puts the loop between loading and storing R's generator. `new_log`
  // sets the number of results.
  return map_reals({{new_log, "new_log"}, {old_log, "old_log"},
                    {new_value, "new_value"}, {old_value, "old_value"},
                    {rat, "rat"}},
                   [&](R_xlen_t i) {
                     return UpdateMCMC(real_at(new_log, i), real_at(old_log, i),
                                       real_at(new_value, i),
                                       real_at(old_value, i), real_at(rat, i));
                   },
                   true);
}

SEXP sl_dtweedielogwsmallp(SEXP y, SEXP phi, SEXP p) {
  return map_reals({{y, "y"}, {phi, "phi"}, {p, "p"}}, [&](R_xlen_t i) {
    return dtweedielogwsmallp(real_at(y, i), real_at(phi, i), real_at(p, i));
  });
}

SEXP sl_dtweedieseriessmallp(SEXP p, SEXP y, SEXP mu, SEXP phi) {
  // `y` leads here and sets the length, while the kernel takes `p` first; the two orders must not
  // be confused when an argument is added.
  return map_reals({{y, "y"}, {p, "p"}, {mu, "mu"}, {phi, "phi"}}, [&](R_xlen_t i) {
    return dtweedieseriessmallp(real_at(p, i), real_at(y, i), real_at(mu, i),
                                real_at(phi, i));
  });
}

SEXP sl_dtweediep1(SEXP y, SEXP p, SEXP mu, SEXP phi) {
  return map_reals({{y, "y"}, {p, "p"}, {mu, "mu"}, {phi, "phi"}}, [&](R_xlen_t i) {
    return dtweediep1(real_at(y, i), real_at(p, i), real_at(mu, i),
                      real_at(phi, i));
  });
}

// The first and last index of the terms of W; NA for both where the series
// gives no value.
SEXP sl_tweedie_series_range(SEXP y, SEXP phi, SEXP p) {
  return sl::guarded_value([&](auto&& give) {
    const double at = sl::arg::real(y, "y");
    const double dispersion = sl::arg::real(phi, "phi");
    const double power = sl::arg::real(p, "p");
    int jlo = NA_INTEGER;
    int jhi = NA_INTEGER;
    // Both ends are set back to NA on failure, whatever the call has left in them, so a caller
    // does not get half a range.
    if (!sl::tweedie_series_range(at, dispersion, power, &jlo, &jhi)) {
      jlo = NA_INTEGER;
      jhi = NA_INTEGER;
    }
    give([&] { return sl::as_integers({jlo, jhi}); });
  });
}

SEXP sl_diff(SEXP values) {
  return sl::guarded_value([&](auto&& give) {
    const int n = sl::arg::length_of(sl::arg::reals(values, "values"), "values");
    // The case split keeps an empty input from asking for n - 1 = -1 elements, which as a size_t
    // would be enormous. Four values give three differences; one or none gives an empty vector.
    std::vector<double> out(static_cast<size_t>(n > 1 ? n - 1 : 0));
    diff(REAL(values), &n, out.data());
    give([&] { return sl::as_reals(out); });
  });
}

SEXP sl_compare(SEXP a, SEXP b) {
  return sl::guarded_value([&](auto&& give) {
    // The lower limit -INT_MAX admits every integer except NA, since the default limit of count()
    // would refuse negatives.
    const int x = sl::arg::count(a, "a", -INT_MAX);
    const int y = sl::arg::count(b, "b", -INT_MAX);
    const int order = compare(&x, &y);
    give([&] { return Rf_ScalarInteger(order); });
  });
}

SEXP sl_seq(SEXP from, SEXP to, SEXP n) {
  return sl::guarded_value([&](auto&& give) {
    const double start = sl::arg::real(from, "from");
    const double end = sl::arg::real(to, "to");
    // The count is read as a double and may be fractional, but NA, negative and infinite values
    // are refused, so the conversion to a size below is defined.
    const double count = sl::arg::finite(n, "n", 0, INT_MAX);
    // Rounded up to leave room for a fractional count: 2.5 gives a buffer of 3, while seq()
    // receives the 2.5 itself.
    std::vector<double> out(static_cast<size_t>(std::ceil(count)));
    seq(start, end, count, out.data());
    give([&] { return sl::as_reals(out); });
  });
}

SEXP sl_Max(SEXP values, SEXP n) {
  return sl::guarded_value([&](auto&& give) {
    // At least one value is required even though `n` may be 0, so the kernel is handed an array
    // with a first element whatever the count.
    sl::arg::reals(values, "values", sl::arg::at_least(1));
    const int count =
        sl::arg::count(n, "n", 0, sl::arg::length_of(values, "values"));
    const double largest = Max(REAL(values), count);
    give([&] { return Rf_ScalarReal(largest); });
  });
}

SEXP sl_Max2(SEXP a, SEXP b) {
  return sl::guarded_value([&](auto&& give) {
    const double larger = Max2(sl::arg::real(a, "a"), sl::arg::real(b, "b"));
    give([&] { return Rf_ScalarReal(larger); });
  });
}

SEXP sl_linearinterp(SEXP x, SEXP xs, SEXP ys) {
  return sl::guarded_value([&](auto&& give) {
    sl::arg::reals(x, "x");
    // The knots' count comes from `xs`, and `ys` must match it exactly: recycling would pair
    // positions with the wrong values, and a shorter `ys` would be read past its end.
    const int n = sl::arg::length_of(sl::arg::reals(xs, "xs"), "xs");
    sl::arg::reals(ys, "ys", sl::arg::exactly(n));
    std::vector<double> out(static_cast<size_t>(XLENGTH(x)));
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = linearinterp(n, REAL(x)[i], REAL(xs), REAL(ys));
    }
    give([&] { return sl::as_reals(out); });
  });
}

SEXP sl_depth_window(SEXP lower, SEXP upper, SEXP depths) {
  return sl::guarded_value([&](auto&& give) {
    const double from = sl::arg::real(lower, "lower");
    const double to = sl::arg::real(upper, "upper");
    const int n = sl::arg::length_of(sl::arg::reals(depths, "depths"), "depths");
    // The window is passed over three times: first to count the matches, then to fill values and
    // rows. The filling calls are not told the buffers' size, so all three must get the same
    // limits, depths and `n`.
    const int count = GetLengthCurrentDepths(from, to, REAL(depths), n);
    std::vector<double> values(static_cast<size_t>(count));
    std::vector<int> rows(static_cast<size_t>(count));
    GetCurrentDepths(from, to, REAL(depths), n, values.data());
    GetCurrentDepthRows(from, to, REAL(depths), n, rows.data());
    give([&] {
      // The list is protected while its parts are made. Each part is stored as soon as it exists,
      // which keeps it reachable during the next allocation.
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
      SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(count));
      SET_VECTOR_ELT(out, 1, sl::as_reals(values));
      SET_VECTOR_ELT(out, 2, sl::as_integers(rows));
      UNPROTECT(1);
      return out;
    });
  });
}

SEXP sl_fact(SEXP n) {
  return sl::guarded_value([&](auto&& give) {
    // The upper limit turns away any factorial too large for an int before it is computed;
    // negative integers reach the kernel.
    const int value = fact(sl::arg::count(n, "n", -INT_MAX, kLargestFactorial));
    give([&] { return Rf_ScalarInteger(value); });
  });
}

SEXP sl_dlogbinom(SEXP k, SEXP n, SEXP p) {
  return sl::guarded_value([&](auto&& give) {
    const R_xlen_t count = XLENGTH(sl::arg::integers(k, "k"));
    sl::arg::integers(n, "n", sl::arg::recycled_over(count));
    sl::arg::reals(p, "p", sl::arg::recycled_over(count));
    std::vector<double> out(static_cast<size_t>(count));
    for (R_xlen_t i = 0; i < count; ++i) {
      // Counts are checked as they are used, so values of a longer `n` beyond the length of `k`
      // are not looked at. A bad value part way throws, and the results so far are discarded.
      out[i] = dlogbinom(factorial_count(k, "k", i), factorial_count(n, "n", i),
                         real_at(p, i));
    }
    give([&] { return sl::as_reals(out); });
  });
}

// The row of each age (kyr BP); NA for an age that is not a number or
// whose row an int cannot hold.
SEXP sl_curve_row(SEXP age) {
  return sl::guarded_value([&](auto&& give) {
    sl::arg::reals(age, "age");
    std::vector<int> out(static_cast<size_t>(XLENGTH(age)));
    for (size_t i = 0; i < out.size(); ++i) {
      const double a = REAL(age)[i];
      // The comparison is false for NaN and for the infinities as well as for large ages, so a row
      // is computed just for ages whose row an int can hold.
      out[i] = std::fabs(a) < 1e6 ? sl::GetCurveRow(a) : NA_INTEGER;
    }
    give([&] { return sl::as_integers(out); });
  });
}

SEXP sl_dlogradiocarbon(SEXP y, SEXP e, SEXP age, SEXP curve_radiocarbon,
                        SEXP curve_sd) {
  return sl::guarded_value([&](auto&& give) {
    const R_xlen_t n = XLENGTH(sl::arg::reals(age, "age"));
    sl::arg::reals(y, "y", sl::arg::recycled_over(n));
    sl::arg::reals(e, "e", sl::arg::recycled_over(n));
    // `curve_sd` gives the number of rows and `curve_radiocarbon` must match it, since one row
    // index serves both columns.
    const R_xlen_t rows = XLENGTH(sl::arg::reals(curve_sd, "curve_sd"));
    sl::arg::reals(curve_radiocarbon, "curve_radiocarbon", sl::arg::exactly(rows));
    sl::CalibrationCurve curve;
    curve.radiocarbon.assign(REAL(curve_radiocarbon), REAL(curve_radiocarbon) + rows);
    curve.sd.assign(REAL(curve_sd), REAL(curve_sd) + rows);
    std::vector<double> out(static_cast<size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
      const double a = real_at(age, i);
      // An age that has no usable row gets -1, which fails the range test below in the same way as
      // a row before the curve's start. Such ages yield NA and do not reach the density; an empty
      // curve yields NA throughout.
      const int r = std::fabs(a) < 1e6 ? sl::GetCurveRow(a) : -1;
      out[i] = (r >= 0 && r < rows)
                   ? sl::dlogradiocarbon(real_at(y, i), real_at(e, i), a, curve)
                   : NA_REAL;
    }
    give([&] { return sl::as_reals(out); });
  });
}

// The output formatter next to printf itself, field by field.
SEXP sl_format_fixed(SEXP values) {
  return sl::guarded_value([&](auto&& give) {
    const R_xlen_t n = XLENGTH(sl::arg::reals(values, "values"));
    std::vector<std::string> fast(static_cast<size_t>(n));
    std::vector<std::string> printed(static_cast<size_t>(n));
    // Large enough for any double: the longest has 309 digits before the point, and a sign, the
    // point, six decimals and the terminator bring it to 318 bytes.
    char buffer[400];
    for (R_xlen_t i = 0; i < n; ++i) {
      sl::append_fixed(fast[i], REAL(values)[i]);
      // This is the reference that the fast text is compared with; it prints six decimals, so 0.5
      // becomes 0.500000.
      std::snprintf(buffer, sizeof buffer, "%lf", REAL(values)[i]);
      printed[i] = buffer;
    }
    give([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
      SET_VECTOR_ELT(out, 0, sl::as_strings(fast));
      SET_VECTOR_ELT(out, 1, sl::as_strings(printed));
      UNPROTECT(1);
      return out;
    });
  });
}

// Parsers on bytes: the same code that reads the files, without a file.
SEXP sl_parse_curve(SEXP bytes) {
  return sl::guarded_value([&](auto&& give) {
    sl::arg::bytes(bytes, "bytes");
    // A raw vector has no terminating zero, so its length goes along with the pointer. The bytes
    // belong to R and stay valid while the .Call runs.
    sl::TokenReader reader(reinterpret_cast<const char*>(RAW(bytes)),
                           static_cast<size_t>(XLENGTH(bytes)));
    const sl::CalibrationCurve curve =
        sl::parse_calibration_curve(reader, "curve bytes");
    give([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
      SET_VECTOR_ELT(out, 0, sl::as_reals(curve.radiocarbon));
      SET_VECTOR_ELT(out, 1, sl::as_reals(curve.sd));
      UNPROTECT(1);
      return out;
    });
  });
}

SEXP sl_parse_determinations(SEXP bytes, SEXP count) {
  return sl::guarded_value([&](auto&& give) {
    sl::arg::bytes(bytes, "bytes");
    // The messages call this argument `n`, not `count`. Zero is accepted and negative values are
    // refused.
    const int n = sl::arg::count(count, "n");
    sl::TokenReader reader(reinterpret_cast<const char*>(RAW(bytes)),
                           static_cast<size_t>(XLENGTH(bytes)));
    const sl::Determinations d =
        sl::parse_determinations(reader, n, "determination bytes");
    give([&] {
      // The list carries no names, so the position of each column is what a caller relies on; a
      // new column belongs at the end, with the list's length raised to match.
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 7));
      SET_VECTOR_ELT(out, 0, sl::as_strings(d.lab_code));
      SET_VECTOR_ELT(out, 1, sl::as_reals(d.age));
      SET_VECTOR_ELT(out, 2, sl::as_reals(d.error));
      SET_VECTOR_ELT(out, 3, sl::as_reals(d.depth));
      SET_VECTOR_ELT(out, 4, sl::as_reals(d.thickness));
      SET_VECTOR_ELT(out, 5, sl::as_reals(d.prior1));
      SET_VECTOR_ELT(out, 6, sl::as_reals(d.prior2));
      UNPROTECT(1);
      return out;
    });
  });
}

// Calls the R function `fun` through sl::call_r while a C++ object lives,
// as the runs call R; returns how many of those objects have been
// destroyed so far, which an R error in `fun` must not skip.
SEXP sl_unwind_probe(SEXP fun) {
  // Static, so the tally runs on over the whole session: callers must compare two results and not
  // expect a fixed number.
  static int destroyed = 0;
  struct Witness {
    ~Witness() { ++destroyed; }
  };
  sl::guarded([&] {
    sl::arg::function_or_null(fun, "fun");
    // Made after the argument check, so a refused `fun` adds nothing to the tally. It is made for
    // a NULL `fun` too, so that call also counts one.
    const Witness witness;
    const std::vector<double> held(1000, 1.0);
    if (!Rf_isNull(fun)) {
      sl::call_r([&] {
        SEXP call = PROTECT(Rf_lang1(fun));
        Rf_eval(call, R_GlobalEnv);
        UNPROTECT(1);
      });
    }
  });
  // Read once the guarded block has ended, so a successful call includes its own witness. If `fun`
  // fails this line is not reached, and the loss shows in the next call: a first call gives 1, a
  // second fails, and a third gives 3 if the failed call's witness was destroyed.
  return Rf_ScalarInteger(destroyed);
}

}  // extern "C"
