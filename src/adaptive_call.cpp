// The adaptive chronology sampler as a .Call routine: dates and curves in
// memory, the kept records back as R matrices; optionally an R function
// told the iterations done every so many iterations. The R wrapper
// (R/sampler-adaptive.R) checks and coerces every argument; this file
// reads each through the checked readers of arguments.h and moves the
// values across.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adaptive_call.h"
#include "arguments.h"
#include "chronology/adaptive/sampler.h"
#include "host/entry_guard.h"

#include <R.h>
#include <Rinternals.h>

namespace {

using sl::arg::at_least;
using sl::arg::exactly;

// Element `name` of the list argument `list` (called `list_name`), with
// the name the messages give it.
SEXP element(SEXP list, const char* list_name, const char* name,
             std::string& called) {
  called = std::string(list_name) + "$" + name;
  return sl::arg::element(list, list_name, name);
}

SEXP reals_of(SEXP list, const char* list_name, const char* name,
              sl::arg::Length length = sl::arg::any_length()) {
  std::string called;
  SEXP x = element(list, list_name, name, called);
  return sl::arg::reals(x, called.c_str(), length);
}

SEXP integers_of(SEXP list, const char* list_name, const char* name,
                 sl::arg::Length length = sl::arg::any_length()) {
  std::string called;
  SEXP x = element(list, list_name, name, called);
  return sl::arg::integers(x, called.c_str(), length);
}

int count_of(SEXP list, const char* list_name, const char* name, int lower) {
  std::string called;
  SEXP x = element(list, list_name, name, called);
  return sl::arg::count(x, called.c_str(), lower);
}

bool flag_of(SEXP list, const char* list_name, const char* name) {
  std::string called;
  SEXP x = element(list, list_name, name, called);
  return sl::arg::flag(x, called.c_str());
}

// The accumulation model by its code: 0 the Tweedie model, 1 the gamma
// process (model.h).
int accumulation_model_of(int code, const char* name) {
  if (code > 1) {
    throw sl::Error(sl::format("`%s` must be 0 (Tweedie) or 1 (gamma process), "
                               "not %d", name, code));
  }
  return code;
}

// Every value of `x` between `lower` and `upper` (or NA, with `na`).
void indexes(SEXP x, const char* name, int lower, int upper, bool na = false) {
  for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
    const int v = INTEGER(x)[i];
    if (na && v == NA_INTEGER) continue;
    if (v == NA_INTEGER || v < lower || v > upper) {
      throw sl::Error(sl::format("`%s` must hold integers between %d and %d, "
                                 "but value %lld is %s",
                                 name, lower, upper,
                                 static_cast<long long>(i + 1),
                                 v == NA_INTEGER ? "NA" : sl::format("%d", v).c_str()));
    }
  }
}

// The priors' settings, three per section: the kind (0, the classic vague
// prior, or 1, a gamma density) and its two parameters.
void priors(SEXP x, const char* name) {
  for (R_xlen_t j = 0; j < XLENGTH(x); j += 3) {
    const double kind = REAL(x)[j];
    if (!(kind == 0 || kind == 1)) {
      throw sl::Error(sl::format("`%s` must give kind 0 or 1 in its value %lld",
                                 name, static_cast<long long>(j + 1)));
    }
  }
}

bool has_element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (names == R_NilValue) return false;
  for (R_xlen_t i = 0; i < XLENGTH(list); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return true;
  }
  return false;
}

// A chain's state as the R list of named double vectors it travels in
// (checked by the caller), and back.
void read_state(SEXP list, sl::adaptive::ChainState& state) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < XLENGTH(list); ++i) {
    SEXP value = VECTOR_ELT(list, i);
    state.put(CHAR(STRING_ELT(names, i)),
              std::vector<double>(REAL(value), REAL(value) + XLENGTH(value)));
  }
}

SEXP state_list(const sl::adaptive::ChainState& state) {
  const R_xlen_t n = static_cast<R_xlen_t>(state.names.size());
  SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SET_STRING_ELT(names, i, Rf_mkChar(state.names[i].c_str()));
    const std::vector<double>& v = state.values[i];
    SEXP value = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    SET_VECTOR_ELT(list, i, value);
    std::copy(v.begin(), v.end(), REAL(value));
  }
  Rf_setAttrib(list, R_NamesSymbol, names);
  UNPROTECT(2);
  return list;
}

// The arguments of sl_adaptive_chronology once read and checked: the R
// vectors whose contents are moved into the core, and the counts and
// settings read from them.
struct Arguments {
  // dates: one per date
  SEXP y = R_NilValue, e = R_NilValue, prior1 = R_NilValue, prior2 = R_NilValue,
       curve_index = R_NilValue, node_of = R_NilValue;
  int n = 0;
  // structure: one depth per node, one section and gap per interval
  SEXP node_depth = R_NilValue, section = R_NilValue, gap_max = R_NilValue;
  int k = 0, sections = 0;
  // settings
  int records = 0, iterations = 0, burn_in = 0, thinning = 1;
  double age_lower = 0, age_upper = 0;
  SEXP prior_mean = R_NilValue, prior_dispersion = R_NilValue;
  bool fix_mean = false, fix_dispersion = false, stale = false;
  int model = 0;
  int curve_count = 0;
  int report_every = 1;
  // start: a starting state, or a saved state to resume
  SEXP start_ages = R_NilValue, start_mean = R_NilValue,
       start_dispersion = R_NilValue, resume = R_NilValue;
};

void read_dates(SEXP dates, Arguments& a) {
  a.y = reals_of(dates, "dates", "y", at_least(1));
  a.n = sl::arg::length_of(a.y, "dates$y");
  a.e = reals_of(dates, "dates", "e", exactly(a.n));
  a.prior1 = reals_of(dates, "dates", "prior1", exactly(a.n));
  a.prior2 = reals_of(dates, "dates", "prior2", exactly(a.n));
  a.curve_index = integers_of(dates, "dates", "curve", exactly(a.n));
  a.node_of = integers_of(dates, "dates", "node", exactly(a.n));
}

void read_structure(SEXP structure, Arguments& a) {
  a.node_depth = reals_of(structure, "structure", "node_depth", at_least(2));
  sl::arg::numbers(a.node_depth, "structure$node_depth");
  a.k = sl::arg::length_of(a.node_depth, "structure$node_depth");
  a.section = integers_of(structure, "structure", "section", exactly(a.k - 1));
  a.gap_max = reals_of(structure, "structure", "gap_max", exactly(a.k - 1));
  a.sections = count_of(structure, "structure", "sections", 1);
}

void read_settings(SEXP settings, Arguments& a) {
  a.records = count_of(settings, "settings", "records", 0);
  a.iterations = count_of(settings, "settings", "iterations", 0);
  a.burn_in = count_of(settings, "settings", "burn_in", 0);
  a.thinning = count_of(settings, "settings", "thinning", 1);
  SEXP age_range = reals_of(settings, "settings", "age_range", exactly(2));
  sl::arg::numbers(age_range, "settings$age_range");
  a.age_lower = REAL(age_range)[0];
  a.age_upper = REAL(age_range)[1];
  a.prior_mean = reals_of(settings, "settings", "prior_mean",       // 3 x sections
                          exactly(3 * static_cast<R_xlen_t>(a.sections)));
  a.prior_dispersion = reals_of(settings, "settings", "prior_dispersion",
                                exactly(3 * static_cast<R_xlen_t>(a.sections)));
  priors(a.prior_mean, "settings$prior_mean");
  priors(a.prior_dispersion, "settings$prior_dispersion");
  a.fix_mean = flag_of(settings, "settings", "fix_mean");
  a.fix_dispersion = flag_of(settings, "settings", "fix_dispersion");
  a.stale = flag_of(settings, "settings", "stale_target");
  a.model = accumulation_model_of(
      count_of(settings, "settings", "accumulation_model", 0),
      "settings$accumulation_model");
}

// The curves' count, each curve checked: read by position later, the
// annual rows, and for a curve read within the year (post-bomb) its
// points before 0 BP.
int check_curves(SEXP curves) {
  const int curve_count = sl::arg::length_of(sl::arg::list(curves, "curves"), "curves");
  for (int c = 0; c < curve_count; ++c) {
    SEXP curve = VECTOR_ELT(curves, c);
    const std::string name = sl::format("curves[[%d]]", c + 1);
    const R_xlen_t length = XLENGTH(sl::arg::list(curve, name.c_str(), at_least(3)));
    if (length != 3 && length != 6) {
      throw sl::Error(sl::format("`%s` must be a list of length 3 or 6, not %lld",
                                 name.c_str(), static_cast<long long>(length)));
    }
    const char* parts[] = {"first_year", "radiocarbon", "sd",
                           "young_age", "young_radiocarbon", "young_sd"};
    for (int p = 0; p < length; ++p) {
      if (sl::arg::element(curve, name.c_str(), parts[p]) != VECTOR_ELT(curve, p)) {
        throw sl::Error(sl::format("`%s` must hold first_year, radiocarbon and "
                                   "sd (then young_age, young_radiocarbon and "
                                   "young_sd), in this order", name.c_str()));
      }
    }
    reals_of(curve, name.c_str(), "first_year", exactly(1));
    SEXP sd = reals_of(curve, name.c_str(), "sd");
    reals_of(curve, name.c_str(), "radiocarbon", exactly(XLENGTH(sd)));
    if (length == 6) {
      SEXP young = sl::arg::numbers(reals_of(curve, name.c_str(), "young_age"),
                                    (name + "$young_age").c_str());
      reals_of(curve, name.c_str(), "young_radiocarbon", exactly(XLENGTH(young)));
      reals_of(curve, name.c_str(), "young_sd", exactly(XLENGTH(young)));
    }
  }
  return curve_count;
}

// `start` is NULL, a starting state, or list(state = ) to resume a chain.
void read_start(SEXP start, Arguments& a) {
  if (Rf_isNull(start)) return;
  sl::arg::list(start, "start");
  if (has_element(start, "state")) {
    a.resume = sl::arg::list(sl::arg::element(start, "start", "state"), "start$state");
    SEXP resume_names = Rf_getAttrib(a.resume, R_NamesSymbol);
    if (XLENGTH(a.resume) > 0 && resume_names == R_NilValue) {
      throw sl::Error("`start$state` must be a list of named double vectors");
    }
    for (R_xlen_t i = 0; i < XLENGTH(a.resume); ++i) {
      sl::arg::reals(VECTOR_ELT(a.resume, i), "start$state");
    }
  } else {
    a.start_ages = sl::arg::numbers(reals_of(start, "start", "ages"), "start$ages");
    a.start_mean = sl::arg::numbers(reals_of(start, "start", "mean"), "start$mean");
    a.start_dispersion =
        sl::arg::numbers(reals_of(start, "start", "dispersion"), "start$dispersion");
  }
}

// Every argument read and checked, in the order the messages follow.
Arguments read_arguments(SEXP dates, SEXP curves, SEXP structure, SEXP settings,
                         SEXP start, SEXP report, SEXP every) {
  Arguments a;
  read_dates(dates, a);
  read_structure(structure, a);
  read_settings(settings, a);
  a.curve_count = check_curves(curves);
  indexes(a.curve_index, "dates$curve", -1, a.curve_count - 1);
  indexes(a.node_of, "dates$node", 0, a.k - 1);
  // A gap (a hiatus) has no section: -1 or NA.
  indexes(a.section, "structure$section", -1, a.sections - 1, true);
  sl::arg::function_or_null(report, "report");
  a.report_every = sl::arg::count(every, "every", 1);
  read_start(start, a);
  return a;
}

// The result list, its matrices allocated for the records (protected by
// the caller), and the records' view of them.
const char* const kOutParts[] = {"ages",   "outlier1",   "shift1",      "outlier2",
                                 "shift2", "mean",       "dispersion",  "log_density",
                                 "acceptance", "state"};
const int kOutPartCount = 10;
const int kOutState = 9;

SEXP allocate_out(const Arguments& a) {
  const int records = a.records, k = a.k, n = a.n, sections = a.sections;
  SEXP out = PROTECT(Rf_allocVector(VECSXP, kOutPartCount));
  SEXP out_names = PROTECT(Rf_allocVector(STRSXP, kOutPartCount));
  for (int p = 0; p < kOutPartCount; ++p) {
    SET_STRING_ELT(out_names, p, Rf_mkChar(kOutParts[p]));
  }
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
  UNPROTECT(3);
  return out;
}

sl::adaptive::Records records_in(SEXP out, int records) {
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
  return rec;
}

// The core's inputs from the checked arguments.
std::vector<sl::adaptive::Date> dates_of(const Arguments& a,
                                         const std::vector<int>& nodes) {
  const int n = a.n, k = a.k;
  std::vector<sl::adaptive::Date> ds(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    ds[i].y = REAL(a.y)[i];
    ds[i].e = REAL(a.e)[i];
    ds[i].depth = REAL(a.node_depth)[nodes[i] >= 0 && nodes[i] < k ? nodes[i] : 0];
    ds[i].prior1 = REAL(a.prior1)[i];
    ds[i].prior2 = REAL(a.prior2)[i];
    ds[i].curve = INTEGER(a.curve_index)[i];
  }
  return ds;
}

std::vector<sl::adaptive::Curve> curves_of(SEXP curves, int curve_count) {
  std::vector<sl::adaptive::Curve> cs(static_cast<size_t>(curve_count));
  for (int c = 0; c < curve_count; ++c) {
    SEXP curve = VECTOR_ELT(curves, c);
    SEXP radiocarbon = VECTOR_ELT(curve, 1);
    SEXP sd = VECTOR_ELT(curve, 2);
    cs[c].first_year = REAL(VECTOR_ELT(curve, 0))[0];
    cs[c].radiocarbon.assign(REAL(radiocarbon), REAL(radiocarbon) + XLENGTH(radiocarbon));
    cs[c].sd.assign(REAL(sd), REAL(sd) + XLENGTH(sd));
    if (XLENGTH(curve) == 6) {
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
  return cs;
}

sl::adaptive::Structure structure_of(const Arguments& a) {
  sl::adaptive::Structure st;
  st.node_depth.assign(REAL(a.node_depth), REAL(a.node_depth) + a.k);
  st.section.assign(INTEGER(a.section), INTEGER(a.section) + XLENGTH(a.section));
  st.gap_max.assign(REAL(a.gap_max), REAL(a.gap_max) + XLENGTH(a.gap_max));
  st.sections = a.sections;
  return st;
}

sl::adaptive::Settings settings_of(const Arguments& a, SEXP report) {
  sl::adaptive::Settings s;
  s.iterations = a.iterations;
  s.burn_in = a.burn_in;
  s.thinning = a.thinning;
  s.age_lower = a.age_lower;
  s.age_upper = a.age_upper;
  for (int j = 0; j < a.sections; ++j) {
    const double* pm = REAL(a.prior_mean) + 3 * j;
    const double* pd = REAL(a.prior_dispersion) + 3 * j;
    s.prior_mean.push_back({static_cast<int>(pm[0]), pm[1], pm[2]});
    s.prior_dispersion.push_back({static_cast<int>(pd[0]), pd[1], pd[2]});
  }
  s.fix_mean = a.fix_mean;
  s.fix_dispersion = a.fix_dispersion;
  s.stale_target = a.stale;
  s.model = static_cast<sl::adaptive::AccumulationModel>(a.model);
  if (report != R_NilValue) {
    s.report = sl::progress_report(report);
    s.report_every = a.report_every;
  }
  return s;
}

sl::adaptive::Start start_of(const Arguments& a) {
  sl::adaptive::Start begin;
  if (a.resume != R_NilValue) read_state(a.resume, begin.resume);
  if (a.start_ages != R_NilValue) {
    begin.ages.assign(REAL(a.start_ages), REAL(a.start_ages) + XLENGTH(a.start_ages));
    begin.mean.assign(REAL(a.start_mean), REAL(a.start_mean) + XLENGTH(a.start_mean));
    begin.dispersion.assign(REAL(a.start_dispersion),
                            REAL(a.start_dispersion) + XLENGTH(a.start_dispersion));
  }
  return begin;
}

// Each move's acceptance rate, NA for a move never tried.
void acceptance_into(const sl::adaptive::Summary& summary, double* accepted) {
  for (int m = 0; m < sl::adaptive::kMoves; ++m) {
    accepted[m] = summary.attempted[m] > 0
                      ? summary.accepted[m] / summary.attempted[m]
                      : NA_REAL;
  }
}

}  // namespace

extern "C" SEXP sl_adaptive_chronology(SEXP dates, SEXP curves, SEXP structure,
                                       SEXP settings, SEXP start,
                                       SEXP report, SEXP every) {
  // Every argument is read and checked before the records are made; the
  // readers' errors reach R once the check's objects are gone.
  Arguments a;
  sl::guarded([&] {
    a = read_arguments(dates, curves, structure, settings, start, report, every);
  });
  SEXP out = PROTECT(allocate_out(a));
  sl::adaptive::Records rec = records_in(out, a.records);
  double* accepted = REAL(VECTOR_ELT(out, 8));
  sl::guarded([&] {
    std::vector<int> nodes(INTEGER(a.node_of), INTEGER(a.node_of) + a.n);
    const std::vector<sl::adaptive::Date> ds = dates_of(a, nodes);
    const std::vector<sl::adaptive::Curve> cs = curves_of(curves, a.curve_count);
    const sl::adaptive::Structure st = structure_of(a);
    const sl::adaptive::Settings s = settings_of(a, report);
    const sl::adaptive::Start begin = start_of(a);
    const sl::adaptive::Summary summary =
        sl::adaptive::run(ds, nodes, cs, st, s, begin, rec);
    acceptance_into(summary, accepted);
    sl::call_r([&] { SET_VECTOR_ELT(out, kOutState, state_list(summary.state)); });
  });
  UNPROTECT(1);
  return out;
}

// The accumulation density of the adaptive sampler, for tests: ln f of age
// differences y (kyr) over depth differences h (m), recycled, under the
// accumulation model of code `model` (as settings$accumulation_model).
extern "C" SEXP sl_adaptive_log_accumulation(SEXP y, SEXP h, SEXP m, SEXP d,
                                             SEXP model) {
  return sl::guarded_value([&](auto&& give) {
    const R_xlen_t n = XLENGTH(sl::arg::reals(y, "y"));
    sl::arg::reals(h, "h", sl::arg::recycled_over(n));
    sl::arg::reals(m, "m", sl::arg::recycled_over(n));
    sl::arg::reals(d, "d", sl::arg::recycled_over(n));
    const auto law = static_cast<sl::adaptive::AccumulationModel>(
        accumulation_model_of(sl::arg::count(model, "model", 0), "model"));
    std::vector<double> out(static_cast<size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
      out[i] = sl::adaptive::log_accumulation(
          law, REAL(y)[i], sl::arg::real_at(h, i), sl::arg::real_at(m, i),
          sl::arg::real_at(d, i));
    }
    give([&] { return sl::as_reals(out); });
  });
}
