// The adaptive chronology sampler as a .Call routine: dates and curves in
// memory, the kept records back as R matrices; optionally an R function
// told the iterations done every so many iterations. The R wrapper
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

extern "C" SEXP sl_adaptive_chronology(SEXP dates, SEXP curves, SEXP structure,
                                       SEXP settings, SEXP start,
                                       SEXP report, SEXP every) {
  // Everything R may refuse is read before any C++ object exists.
  SEXP y = element(dates, "y");
  SEXP e = element(dates, "e");
  SEXP prior1 = element(dates, "prior1");
  SEXP prior2 = element(dates, "prior2");
  SEXP curve_index = element(dates, "curve");
  SEXP node_of = element(dates, "node");
  SEXP node_depth = element(structure, "node_depth");
  SEXP section = element(structure, "section");
  SEXP gap_max = element(structure, "gap_max");
  const int sections = int_at(structure, "sections");
  const int n = static_cast<int>(XLENGTH(y));
  const int k = static_cast<int>(XLENGTH(node_depth));
  const int records = int_at(settings, "records");
  const int iterations = int_at(settings, "iterations");
  const int burn_in = int_at(settings, "burn_in");
  const int thinning = int_at(settings, "thinning");
  const double age_lower = real_at(settings, "age_range", 0);
  const double age_upper = real_at(settings, "age_range", 1);
  SEXP prior_mean = element(settings, "prior_mean");        // 3 x sections
  SEXP prior_dispersion = element(settings, "prior_dispersion");
  if (XLENGTH(prior_mean) != 3 * sections ||
      XLENGTH(prior_dispersion) != 3 * sections) {
    Rf_errorcall(R_NilValue, "internal: one prior per section is needed");
  }
  const int fix_mean = LOGICAL(element(settings, "fix_mean"))[0];
  const int fix_dispersion = LOGICAL(element(settings, "fix_dispersion"))[0];
  const int stale = LOGICAL(element(settings, "stale_target"))[0];
  const int curve_count = static_cast<int>(XLENGTH(curves));
  if ((report != R_NilValue && !Rf_isFunction(report)) ||
      TYPEOF(every) != INTSXP || XLENGTH(every) != 1 || INTEGER(every)[0] < 1) {
    Rf_errorcall(R_NilValue,
                 "internal: `report` must be NULL or a function and `every` "
                 "a count of at least 1");
  }
  const int report_every = INTEGER(every)[0];
  SEXP start_ages = R_NilValue;
  SEXP start_mean = R_NilValue;
  SEXP start_dispersion = R_NilValue;
  if (!Rf_isNull(start)) {
    start_ages = element(start, "ages");
    start_mean = element(start, "mean");
    start_dispersion = element(start, "dispersion");
  }

  const char* parts[] = {"ages",   "outlier1",   "shift1",      "outlier2",
                         "shift2", "mean",       "dispersion",  "log_density",
                         "acceptance"};
  const int part_count = 9;
  SEXP out = PROTECT(Rf_allocVector(VECSXP, part_count));
  SEXP out_names = PROTECT(Rf_allocVector(STRSXP, part_count));
  for (int p = 0; p < part_count; ++p) SET_STRING_ELT(out_names, p, Rf_mkChar(parts[p]));
  Rf_setAttrib(out, R_NamesSymbol, out_names);
  SET_VECTOR_ELT(out, 0, Rf_allocMatrix(REALSXP, records, k));
  SET_VECTOR_ELT(out, 1, Rf_allocMatrix(INTSXP, records, n));
  SET_VECTOR_ELT(out, 2, Rf_allocMatrix(REALSXP, records, n));
  SET_VECTOR_ELT(out, 3, Rf_allocMatrix(INTSXP, records, n));
  SET_VECTOR_ELT(out, 4, Rf_allocMatrix(REALSXP, records, n));
  SET_VECTOR_ELT(out, 5, Rf_allocMatrix(REALSXP, records, sections));
  SET_VECTOR_ELT(out, 6, Rf_allocMatrix(REALSXP, records, sections));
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
    std::vector<int> nodes(INTEGER(node_of), INTEGER(node_of) + n);
    for (int i = 0; i < n; ++i) {
      ds[i].y = REAL(y)[i];
      ds[i].e = REAL(e)[i];
      ds[i].depth = REAL(node_depth)[nodes[i] >= 0 && nodes[i] < k ? nodes[i] : 0];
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
      if (XLENGTH(curve) >= 6) {
        // The points of a curve read within the year (post-bomb).
        SEXP young_age = VECTOR_ELT(curve, 3);
        SEXP young_radiocarbon = VECTOR_ELT(curve, 4);
        SEXP young_sd = VECTOR_ELT(curve, 5);
        cs[c].young_age.assign(REAL(young_age), REAL(young_age) + XLENGTH(young_age));
        cs[c].young_radiocarbon.assign(REAL(young_radiocarbon),
                                       REAL(young_radiocarbon) + XLENGTH(young_radiocarbon));
        cs[c].young_sd.assign(REAL(young_sd), REAL(young_sd) + XLENGTH(young_sd));
      }
    }
    sl::adaptive::Structure st;
    st.node_depth.assign(REAL(node_depth), REAL(node_depth) + k);
    st.section.assign(INTEGER(section), INTEGER(section) + XLENGTH(section));
    st.gap_max.assign(REAL(gap_max), REAL(gap_max) + XLENGTH(gap_max));
    st.sections = sections;
    sl::adaptive::Settings s;
    s.iterations = iterations;
    s.burn_in = burn_in;
    s.thinning = thinning;
    s.age_lower = age_lower;
    s.age_upper = age_upper;
    for (int j = 0; j < sections; ++j) {
      const double* pm = REAL(prior_mean) + 3 * j;
      const double* pd = REAL(prior_dispersion) + 3 * j;
      s.prior_mean.push_back({static_cast<int>(pm[0]), pm[1], pm[2]});
      s.prior_dispersion.push_back({static_cast<int>(pd[0]), pd[1], pd[2]});
    }
    s.fix_mean = fix_mean == 1;
    s.fix_dispersion = fix_dispersion == 1;
    s.stale_target = stale == 1;
    if (report != R_NilValue) {
      s.report = [report](int done) {
        // R's jumps (an error or an interrupt in the function) unwind the
        // run from here.
        sl::call_r([&] {
          SEXP count = PROTECT(Rf_ScalarInteger(done));
          SEXP call = PROTECT(Rf_lang2(report, count));
          Rf_eval(call, R_GlobalEnv);
          UNPROTECT(2);
        });
      };
      s.report_every = report_every;
    }
    sl::adaptive::Start begin;
    if (start_ages != R_NilValue) {
      begin.ages.assign(REAL(start_ages), REAL(start_ages) + XLENGTH(start_ages));
      begin.mean.assign(REAL(start_mean), REAL(start_mean) + XLENGTH(start_mean));
      begin.dispersion.assign(REAL(start_dispersion),
                              REAL(start_dispersion) + XLENGTH(start_dispersion));
    }
    const sl::adaptive::Summary summary =
        sl::adaptive::run(ds, nodes, cs, st, s, begin, rec);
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
