// The kernels and parsers as .Call routines. Arguments arrive already
// coerced by the package's R wrappers (doubles, integers, a raw vector);
// scalar kernels are mapped over their first argument's length.
#include "bindings.h"

#include <cmath>
#include <string>
#include <vector>

#include "host/entry_guard.h"
#include "host/fixed_format.h"
#include "host/inputs.h"
#include "host/radiocarbon.h"
#include "host/token_reader.h"
#include "kernels/kernels.h"
#include "kernels/tweedie_series.h"

#include <R.h>

namespace {

// Recycles as R does: with a vector of length 3, i = 4 reads element 1, and a scalar gives the
// same value for every i. The vector must not be empty, since its length is the divisor.
double num(SEXP x, R_xlen_t i = 0) { return REAL(x)[i % XLENGTH(x)]; }
int whole(SEXP x, R_xlen_t i = 0) { return INTEGER(x)[i % XLENGTH(x)]; }

// The vector comes back unprotected; the caller must protect it before the next allocation.
SEXP real_vector(R_xlen_t n) { return Rf_allocVector(REALSXP, n); }

// Keeps the result protected while f runs for each index, then hands it back unprotected. An f
// that draws random numbers needs the generator loaded by the caller, as sl_UpdateMCMC does.
template <class F>
SEXP map_real(R_xlen_t n, F f) {
  SEXP out = PROTECT(real_vector(n));
  for (R_xlen_t i = 0; i < n; ++i) REAL(out)[i] = f(i);
  UNPROTECT(1);
  return out;
}

// R vectors from the core's, built only inside sl::call_r when C++ objects
// are alive (an allocation may fail and jump).
SEXP as_strings(const std::vector<std::string>& values) {
  // Lengths are passed explicitly, so the strings need no terminator. The vector is protected
  // because each new CHARSXP is an allocation.
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(values.size())));
  for (size_t i = 0; i < values.size(); ++i) {
    SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                   Rf_mkCharLen(values[i].data(), static_cast<int>(values[i].size())));
  }
  UNPROTECT(1);
  return out;
}

SEXP as_reals(const std::vector<double>& values) {
  SEXP out = PROTECT(real_vector(static_cast<R_xlen_t>(values.size())));
  for (size_t i = 0; i < values.size(); ++i) REAL(out)[i] = values[i];
  UNPROTECT(1);
  return out;
}

}  // namespace

extern "C" {

// R's generator state must be loaded before the first draw and stored after the last; without the
// store, the next call would repeat the same numbers. Both bounds are recycled over the n draws.
SEXP sl_rtruncn(SEXP lower, SEXP upper, SEXP n) {
  const int count = whole(n);
  SEXP out = PROTECT(real_vector(count));
  GetRNGstate();
  for (int i = 0; i < count; ++i) REAL(out)[i] = rtruncn(num(lower, i), num(upper, i));
  PutRNGstate();
  UNPROTECT(1);
  return out;
}

// The n draws are separate single steps, each from its own recycled `current`, not a chain in
// which one step starts where the last one ended.
SEXP sl_truncatedwalk(SEXP current, SEXP sd, SEXP lower, SEXP upper, SEXP n) {
  const int count = whole(n);
  SEXP out = PROTECT(real_vector(count));
  GetRNGstate();
  for (int i = 0; i < count; ++i) {
    REAL(out)[i] = truncatedwalk(num(current, i), num(sd, i), num(lower, i),
                                 num(upper, i));
  }
  PutRNGstate();
  UNPROTECT(1);
  return out;
}

// Takes its length from `proposed`, so one current value can be compared with many proposals. No
// generator state is loaded here.
SEXP sl_truncatedrat(SEXP current, SEXP sd, SEXP lower, SEXP upper,
                     SEXP proposed) {
  return map_real(XLENGTH(proposed), [&](R_xlen_t i) {
    return truncatedrat(num(current, i), num(sd, i), num(lower, i),
                        num(upper, i), num(proposed, i));
  });
}

SEXP sl_UpdateMCMC(SEXP newLog, SEXP oldLog, SEXP newValue, SEXP oldValue,
                   SEXP rat) {
  GetRNGstate();
  // The result is protected across PutRNGstate, which allocates when it stores the seed.
  SEXP out = PROTECT(map_real(XLENGTH(newLog), [&](R_xlen_t i) {
    return UpdateMCMC(num(newLog, i), num(oldLog, i), num(newValue, i),
                      num(oldValue, i), num(rat, i));
  }));
  PutRNGstate();
  UNPROTECT(1);
  return out;
}

SEXP sl_dtweedielogwsmallp(SEXP y, SEXP phi, SEXP p) {
  return map_real(XLENGTH(y), [&](R_xlen_t i) {
    return dtweedielogwsmallp(num(y, i), num(phi, i), num(p, i));
  });
}

// The length follows y although p comes first; the arguments keep the kernel's order.
SEXP sl_dtweedieseriessmallp(SEXP p, SEXP y, SEXP mu, SEXP phi) {
  return map_real(XLENGTH(y), [&](R_xlen_t i) {
    return dtweedieseriessmallp(num(p, i), num(y, i), num(mu, i), num(phi, i));
  });
}

SEXP sl_dtweediep1(SEXP y, SEXP p, SEXP mu, SEXP phi) {
  return map_real(XLENGTH(y), [&](R_xlen_t i) {
    return dtweediep1(num(y, i), num(p, i), num(mu, i), num(phi, i));
  });
}

// The first and last index of the terms of W; NA for both where the series
// gives no value.
SEXP sl_tweedie_series_range(SEXP y, SEXP phi, SEXP p) {
  int jlo = NA_INTEGER;
  int jhi = NA_INTEGER;
  // Only the first element of each argument is used. On failure both indices are set again, so
  // whatever the kernel left in them does not reach R.
  if (!sl::tweedie_series_range(num(y), num(phi), num(p), &jlo, &jhi)) {
    jlo = NA_INTEGER;
    jhi = NA_INTEGER;
  }
  SEXP out = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(out)[0] = jlo;
  INTEGER(out)[1] = jhi;
  UNPROTECT(1);
  return out;
}

SEXP sl_diff(SEXP values) {
  const int n = static_cast<int>(XLENGTH(values));
  // Zero or one value has no differences and gives an empty vector instead of a negative length.
  SEXP out = PROTECT(real_vector(n > 1 ? n - 1 : 0));
  diff(REAL(values), &n, REAL(out));
  UNPROTECT(1);
  return out;
}

SEXP sl_compare(SEXP a, SEXP b) {
  // The kernel takes addresses, so the two integers are copied into locals first.
  const int x = whole(a);
  const int y = whole(b);
  return Rf_ScalarInteger(compare(&x, &y));
}

SEXP sl_seq(SEXP from, SEXP to, SEXP n) {
  const double count = num(n);
  // The count is a double and may be fractional. The buffer is rounded up, so a count of 4.5 gets
  // 5 elements, while the kernel receives the unrounded 4.5.
  SEXP out = PROTECT(real_vector(static_cast<R_xlen_t>(std::ceil(count))));
  seq(num(from), num(to), count, REAL(out));
  UNPROTECT(1);
  return out;
}

SEXP sl_Max(SEXP values, SEXP n) {
  // n is passed on as given and not compared with the length of `values`, so the caller must keep
  // it within the vector.
  return Rf_ScalarReal(Max(REAL(values), whole(n)));
}

SEXP sl_Max2(SEXP a, SEXP b) { return Rf_ScalarReal(Max2(num(a), num(b))); }

SEXP sl_linearinterp(SEXP x, SEXP xs, SEXP ys) {
  // The number of knots comes from xs alone; ys must be at least as long.
  const int n = static_cast<int>(XLENGTH(xs));
  return map_real(XLENGTH(x), [&](R_xlen_t i) {
    return linearinterp(n, num(x, i), REAL(xs), REAL(ys));
  });
}

SEXP sl_depth_window(SEXP lower, SEXP upper, SEXP depths) {
  const int n = static_cast<int>(XLENGTH(depths));
  // Counts first, then fills two buffers of exactly that size. All three kernels must therefore
  // get the same bounds and agree on which depths are inside, or the buffers would not fit.
  const int count = GetLengthCurrentDepths(num(lower), num(upper), REAL(depths), n);
  SEXP values = PROTECT(real_vector(count));
  SEXP rows = PROTECT(Rf_allocVector(INTSXP, count));
  GetCurrentDepths(num(lower), num(upper), REAL(depths), n, REAL(values));
  GetCurrentDepthRows(num(lower), num(upper), REAL(depths), n, INTEGER(rows));
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(count));
  SET_VECTOR_ELT(out, 1, values);
  SET_VECTOR_ELT(out, 2, rows);
  UNPROTECT(3);
  return out;
}

// The result is an R integer, so 12! = 479001600 is the largest factorial it can represent; 13! is
// beyond 2147483647.
SEXP sl_fact(SEXP n) { return Rf_ScalarInteger(fact(whole(n))); }

SEXP sl_dlogbinom(SEXP k, SEXP n, SEXP p) {
  return map_real(XLENGTH(k), [&](R_xlen_t i) {
    return dlogbinom(whole(k, i), whole(n, i), num(p, i));
  });
}

SEXP sl_curve_row(SEXP age) {
  SEXP out = PROTECT(Rf_allocVector(INTSXP, XLENGTH(age)));
  for (R_xlen_t i = 0; i < XLENGTH(age); ++i) {
    // The row is returned as computed, without a check against a curve's length.
    INTEGER(out)[i] = sl::GetCurveRow(REAL(age)[i]);
  }
  UNPROTECT(1);
  return out;
}

SEXP sl_dlogradiocarbon(SEXP y, SEXP e, SEXP age, SEXP curve_radiocarbon,
                        SEXP curve_sd) {
  // `guarded_value` supplies `give`, through which the R result is built while the vectors of this
  // block are still alive.
  return sl::guarded_value([&](auto&& give) {
    sl::CalibrationCurve curve;
    curve.radiocarbon.assign(REAL(curve_radiocarbon),
                             REAL(curve_radiocarbon) + XLENGTH(curve_radiocarbon));
    curve.sd.assign(REAL(curve_sd), REAL(curve_sd) + XLENGTH(curve_sd));
    const R_xlen_t rows = XLENGTH(curve_sd);
    std::vector<double> out(static_cast<size_t>(XLENGTH(age)));
    for (R_xlen_t i = 0; i < XLENGTH(age); ++i) {
      const int r = sl::GetCurveRow(num(age, i));
      // The row is checked against the length of the sd vector before the curve is read; an age
      // off the curve gives NA.
      out[i] = (r >= 0 && r < rows)
                   ? sl::dlogradiocarbon(num(y, i), num(e, i), num(age, i), curve)
                   : NA_REAL;
    }
    give([&] { return as_reals(out); });
  });
}

// The output formatter next to printf itself, field by field.
SEXP sl_format_fixed(SEXP values) {
  return sl::guarded_value([&](auto&& give) {
    const R_xlen_t n = XLENGTH(values);
    std::vector<std::string> fast(static_cast<size_t>(n));
    std::vector<std::string> printed(static_cast<size_t>(n));
    // The longest output of \"%lf\" is that of the largest negative double: a sign, 309 digits, a
    // point, 6 decimals and the terminator, 318 bytes in all.
    char buffer[400];
    for (R_xlen_t i = 0; i < n; ++i) {
      sl::append_fixed(fast[i], REAL(values)[i]);
      std::snprintf(buffer, sizeof buffer, "%lf", REAL(values)[i]);
      printed[i] = buffer;
    }
    give([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
      SET_VECTOR_ELT(out, 0, as_strings(fast));
      SET_VECTOR_ELT(out, 1, as_strings(printed));
      UNPROTECT(1);
      return out;
    });
  });
}

// Parsers on bytes: the same code that reads the files, without a file.
SEXP sl_parse_curve(SEXP bytes) {
  return sl::guarded_value([&](auto&& give) {
    // The length goes along with the pointer because a raw vector has no terminating zero.
    sl::TokenReader reader(reinterpret_cast<const char*>(RAW(bytes)),
                                 static_cast<size_t>(XLENGTH(bytes)));
    const sl::CalibrationCurve curve =
        sl::parse_calibration_curve(reader, "curve bytes");
    give([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
      SET_VECTOR_ELT(out, 0, as_reals(curve.radiocarbon));
      SET_VECTOR_ELT(out, 1, as_reals(curve.sd));
      UNPROTECT(1);
      return out;
    });
  });
}

SEXP sl_parse_determinations(SEXP bytes, SEXP count) {
  return sl::guarded_value([&](auto&& give) {
    sl::TokenReader reader(reinterpret_cast<const char*>(RAW(bytes)),
                                 static_cast<size_t>(XLENGTH(bytes)));
    const sl::Determinations d =
        sl::parse_determinations(reader, whole(count), "determination bytes");
    give([&] {
      // The R side receives the columns without names, so their order here is part of the
      // interface.
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 7));
      SET_VECTOR_ELT(out, 0, as_strings(d.lab_code));
      SET_VECTOR_ELT(out, 1, as_reals(d.age));
      SET_VECTOR_ELT(out, 2, as_reals(d.error));
      SET_VECTOR_ELT(out, 3, as_reals(d.depth));
      SET_VECTOR_ELT(out, 4, as_reals(d.thickness));
      SET_VECTOR_ELT(out, 5, as_reals(d.prior1));
      SET_VECTOR_ELT(out, 6, as_reals(d.prior2));
      UNPROTECT(1);
      return out;
    });
  });
}

// Calls the R function `fun` through sl::call_r while a C++ object lives,
// as the runs call R; returns how many of those objects have been
// destroyed so far, which an R error in `fun` must not skip.
SEXP sl_unwind_probe(SEXP fun) {
  // Static, so it counts over the whole session. What one call adds is the difference between two
  // returned values: a call with NULL returns one more than the total before it.
  static int destroyed = 0;
  struct Witness {
    ~Witness() { ++destroyed; }
  };
  sl::guarded([&] {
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
  return Rf_ScalarInteger(destroyed);
}

}  // extern "C"
