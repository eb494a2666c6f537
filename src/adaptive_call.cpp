// The adaptive chronology sampler as a .Call routine: dates and curves in
// memory, the kept records back as R matrices. The R wrapper
// (R/sampler-adaptive.R) checks and coerces every argument; this file only
// moves values across.
#include <cstring>
#include <vector>

#include "chronology/adaptive_sampler.h"
#include "host/entry_guard.h"

#include <R.h>
#include <Rinternals.h>

namespace {

SEXP element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < XLENGTH(list); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) {
      return VECTOR_ELT(list, i);
    }
  }
  Rf_error("internal: no element `%s`", name);
}

double real_at(SEXP list, const char* name, R_xlen_t i = 0) {
  return REAL(element(list, name))[i];
}

int int_at(SEXP list, const char* name) {
  return INTEGER(element(list, name))[0];
}

}  // namespace

extern "C" SEXP sl_adaptive_chronology(SEXP dates, SEXP curves, SEXP settings,
                                       SEXP start) {
  // Everything R may refuse is read before any C++ object exists.
  SEXP y = element(dates, "y");
  SEXP e = element(dates, "e");
  SEXP depth = element(dates, "depth");
  SEXP prior1 = element(dates, "prior1");
  SEXP prior2 = element(dates, "prior2");
  SEXP curve_index = element(dates, "curve");
  const int n = static_cast<int>(XLENGTH(y));
  const int records = int_at(settings, "records");
  const int iterations = int_at(settings, "iterations");
  const int burn_in = int_at(settings, "burn_in");
  const int thinning = int_at(settings, "thinning");
  const double age_lower = real_at(settings, "age_range", 0);
  const double age_upper = real_at(settings, "age_range", 1);
  const double pm[3] = {real_at(settings, "prior_mean", 0),
                        real_at(settings, "prior_mean", 1),
                        real_at(settings, "prior_mean", 2)};
  const double pd[3] = {real_at(settings, "prior_dispersion", 0),
                        real_at(settings, "prior_dispersion", 1),
                        real_at(settings, "prior_dispersion", 2)};
  const int fix_mean = LOGICAL(element(settings, "fix_mean"))[0];
  const int fix_dispersion = LOGICAL(element(settings, "fix_dispersion"))[0];
  const int stale = LOGICAL(element(settings, "stale_target"))[0];
  const int curve_count = static_cast<int>(XLENGTH(curves));
  SEXP start_ages = R_NilValue;
  double start_mean = 0;
  double start_dispersion = 0;
  if (!Rf_isNull(start)) {
    start_ages = element(start, "ages");
    start_mean = real_at(start, "mean");
    start_dispersion = real_at(start, "dispersion");
  }

  const char* parts[] = {"ages",   "outlier1",   "shift1",      "outlier2",
                         "shift2", "mean",       "dispersion",  "log_density",
                         "acceptance"};
  const int part_count = 9;
  SEXP out = PROTECT(Rf_allocVector(VECSXP, part_count));
  SEXP out_names = PROTECT(Rf_allocVector(STRSXP, part_count));
  for (int p = 0; p < part_count; ++p) SET_STRING_ELT(out_names, p, Rf_mkChar(parts[p]));
  Rf_setAttrib(out, R_NamesSymbol, out_names);
  SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, records, n));
  SET_VECTOR_ELT(out, 1, Rf_allocMatrix(INTSXP, records, n));
  SET_VECTOR_ELT(out, 2, Rf_allocMatrix(REALSXP, records, n));
  SET_VECTOR_ELT(out, 3, Rf_allocMatrix(INTSXP, records, n));
  SET_VECTOR_ELT(out, 4, Rf_allocMatrix(REALSXP, records, n));
  SET_VECTOR_ELT(out, 5, Rf_allocVector(REALSXP, records));
  SET_VECTOR_ELT(out, 6, Rf_allocVector(REALSXP, records));
  SET_VECTOR_ELT(out, 7, Rf_allocVector(REALSXP, records));
  SEXP acceptance = Rf_allocVector(REALSXP, sl::adaptive::kMoves);
  SET_VECTOR_ELT(out, 8, acceptance);
  SEXP acceptance_names = PROTECT(Rf_allocVector(STRSXP, sl::adaptive::kMoves));
  for (int m = 0; m < sl::adaptive::kMoves; ++m) {
    SET_STRING_ELT(acceptance_names, m, Rf_mkChar(sl::adaptive::kMoveNames[m]));
  }
  Rf_setAttrib(acceptance, R_NamesSymbol, acceptance_names);
  double* accepted = REAL(acceptance);

  sl::adaptive::Records rec;
  rec.records = records;
  rec.ages = REAL(VECTOR_ELT(out, 0));
  rec.outlier1 = INTEGER(VECTOR_ELT(out, 1));
  rec.shift1 = REAL(VECTOR_ELT(out, 2));
  rec.outlier2 = INTEGER(VECTOR_ELT(out, 3));
  rec.shift2 = REAL(VECTOR_ELT(out, 4));
  rec.mean = REAL(VECTOR_ELT(out, 5));
  rec.dispersion = REAL(VECTOR_ELT(out, 6));
  rec.log_density = REAL(VECTOR_ELT(out, 7));

  sl::guarded([&] {
    std::vector<sl::adaptive::Date> ds(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      ds[i].y = REAL(y)[i];
      ds[i].e = REAL(e)[i];
      ds[i].depth = REAL(depth)[i];
      ds[i].prior1 = REAL(prior1)[i];
      ds[i].prior2 = REAL(prior2)[i];
      ds[i].curve = INTEGER(curve_index)[i];
    }
    std::vector<sl::adaptive::Curve> cs(static_cast<size_t>(curve_count));
    for (int c = 0; c < curve_count; ++c) {
      SEXP curve = VECTOR_ELT(curves, c);
      SEXP radiocarbon = VECTOR_ELT(curve, 1);
      SEXP sd = VECTOR_ELT(curve, 2);
      cs[c].first_year = REAL(VECTOR_ELT(curve, 0))[0];
      cs[c].radiocarbon.assign(REAL(radiocarbon), REAL(radiocarbon) + XLENGTH(radiocarbon));
      cs[c].sd.assign(REAL(sd), REAL(sd) + XLENGTH(sd));
    }
    sl::adaptive::Settings s;
    s.iterations = iterations;
    s.burn_in = burn_in;
    s.thinning = thinning;
    s.age_lower = age_lower;
    s.age_upper = age_upper;
    s.prior_mean = {static_cast<int>(pm[0]), pm[1], pm[2]};
    s.prior_dispersion = {static_cast<int>(pd[0]), pd[1], pd[2]};
    s.fix_mean = fix_mean == 1;
    s.fix_dispersion = fix_dispersion == 1;
    s.stale_target = stale == 1;
    sl::adaptive::Start st;
    if (start_ages != R_NilValue) {
      st.ages.assign(REAL(start_ages), REAL(start_ages) + n);
      st.mean = start_mean;
      st.dispersion = start_dispersion;
    }
    const sl::adaptive::Summary summary = sl::adaptive::run(ds, cs, s, st, rec);
    for (int m = 0; m < sl::adaptive::kMoves; ++m) {
      accepted[m] = summary.attempted[m] > 0
                        ? summary.accepted[m] / summary.attempted[m]
                        : NA_REAL;
    }
  });
  UNPROTECT(3);
  return out;
}

// The accumulation density of the adaptive sampler, for tests: ln f of age
// differences y (kyr) over depth differences h (m), recycled.
extern "C" SEXP sl_adaptive_log_accumulation(SEXP y, SEXP h, SEXP m, SEXP d) {
  const R_xlen_t n = XLENGTH(y);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    REAL(out)[i] = sl::adaptive::log_accumulation(
        REAL(y)[i], REAL(h)[i % XLENGTH(h)], REAL(m)[i % XLENGTH(m)],
        REAL(d)[i % XLENGTH(d)]);
  }
  UNPROTECT(1);
  return out;
}
