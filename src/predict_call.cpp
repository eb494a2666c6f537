// Prediction from records in memory, as .Call routines: the ages matrix
// built once, in place, and its per-depth summary. Arguments arrive as
// the package's R code coerces them; the routines still read each through
// the checked readers of arguments.h.
#include "predict_call.h"

#include <cmath>
#include <cstdint>
#include <climits>
#include <string>
#include <vector>

#include "arguments.h"
#include "host/entry_guard.h"
#include "host/error.h"
#include "host/fixed_format.h"
#include "host/token_reader.h"
#include "prediction/depths.h"
#include "prediction/file_values.h"
#include "prediction/predict_memory.h"
#include "prediction/summary.h"

#include <R.h>
#include <R_ext/Utils.h>

namespace {

// The age interpolate_window gives where no knots bracket a depth.
constexpr double kBeyondReach = -999;

void require(bool ok, const char* what) {
  if (!ok) throw sl::Error(what);
}

std::vector<double> reals(SEXP x) {
  return std::vector<double>(REAL(x), REAL(x) + XLENGTH(x));
}

// x as the prediction file writes it ("%f") and R's reader (scan) reads it
// back. R parses the decimal in long double and rounds that to a double;
// where this can differ from the nearest double, R's parser itself is
// asked.
double as_read_by_r(double x) {
  std::uint64_t count = 0;
  if (sl::fixed_millionths(x, count)) {
    const double nearest = static_cast<double>(count) / 1e6;
    const double extended =
        static_cast<double>(static_cast<long double>(count) / 1e6L);
    if (nearest == extended) return std::signbit(x) ? -nearest : nearest;
  }
  std::string text;
  sl::append_fixed(text, x);
  return R_strtod(text.c_str(), nullptr);
}

}  // namespace

extern "C" {

// The ages (kyr BP) of every record at every design depth, a records x
// design depths matrix, simulated as predict simulates the same records.
// With `fixed`, each age is first made what the prediction file holds and
// R reads back; every age is then multiplied by `scale` (1000 gives
// years), except the marker -999 of an age beyond the reach of the walk
// below, which becomes `beyond` (NA, say, or -999 to keep it). With
// `progress`, the records left are printed as predict does. For a core of
// several sections of accumulation, `mean` and `dispersion` hold one
// column per section and `sections` the section of each interval between
// dated depths (0-based); integer(0) for one section. `report` is NULL,
// or an R function called with the number of records simulated every
// `every` records and after the last (R's generator stored meanwhile).
// `model` 0 draws the curves as predict does; 1, as the Tweedie model of
// the default sampler has them (CurveLaw::kModel); 2, as its gamma-process
// model has them (CurveLaw::kGamma).
SEXP sl_predict_ages(SEXP ages, SEXP mean, SEXP dispersion, SEXP dated,
                     SEXP design, SEXP minimum_age, SEXP fixed, SEXP scale,
                     SEXP beyond, SEXP progress, SEXP sections, SEXP report,
                     SEXP every, SEXP model) {
  SEXP result = R_NilValue;
  sl::guarded([&] {
    sl::arg::real_matrix(ages, "ages", "a matrix of records x dated depths");
    sl::arg::reals(mean, "mean");
    sl::arg::reals(dispersion, "dispersion");
    sl::arg::reals(dated, "dated");
    sl::arg::reals(design, "design");
    const double minimum = sl::arg::real(minimum_age, "minimum_age");
    const double factor = sl::arg::real(scale, "scale");
    const double unreached = sl::arg::real(beyond, "beyond");
    const bool as_file = sl::arg::flag(fixed, "fixed");
    const bool show = sl::arg::flag(progress, "progress");
    const int model_law = sl::arg::count(model, "model", 0);
    if (model_law > 2) {
      throw sl::Error(sl::format("`model` must be 0 (as predict draws the "
                                 "curves), 1 (the Tweedie model) or 2 (the "
                                 "gamma process), not %d", model_law));
    }
    sl::arg::function_or_null(report, "report");
    const int report_every = sl::arg::count(every, "every", 1);

    sl::MemoryRecords records;
    records.records = Rf_nrows(ages);
    records.n = Rf_ncols(ages);
    records.age = REAL(ages);
    records.mean = REAL(mean);
    records.dispersion = REAL(dispersion);
    records.law = model_law == 2   ? sl::CurveLaw::kGamma
                  : model_law == 1 ? sl::CurveLaw::kModel
                                   : sl::CurveLaw::kClassic;
    sl::arg::integers(sections, "sections");
    const R_xlen_t per_record =
        records.records > 0 ? XLENGTH(mean) / records.records : 1;
    if (XLENGTH(mean) != records.records * per_record ||
        XLENGTH(dispersion) != XLENGTH(mean) || per_record < 1) {
      throw sl::Error(sl::format(
          "`mean` and `dispersion` must hold one value per record (row of "
          "`ages`, %d) and section, not %lld and %lld",
          records.records, static_cast<long long>(XLENGTH(mean)),
          static_cast<long long>(XLENGTH(dispersion))));
    }
    records.sections = static_cast<int>(per_record);
    records.interval_section.assign(INTEGER(sections),
                                    INTEGER(sections) + XLENGTH(sections));
    const std::vector<double> dated_depths = reals(dated);
    const std::vector<double> design_depths = reals(design);
    const int m = sl::arg::length_of(design, "design");
    const R_xlen_t rows = records.records;

    double* out = nullptr;
    // Protected until the routine returns; an error or interrupt resets
    // R's protection stack itself.
    sl::call_r([&] {
      result = PROTECT(Rf_allocMatrix(REALSXP, records.records, m));
      out = REAL(result);
    });
    const sl::ProgressReport told = sl::progress_report(report);
    sl::predict_in_memory(
        records, dated_depths, design_depths, minimum, show,
        [&](int r, const std::vector<double>& row) {
          double* cell = out + r;
          for (int k = 0; k < m; ++k, cell += rows) {
            const double age = as_file ? as_read_by_r(row[k]) : row[k];
            *cell = age == kBeyondReach ? unreached : age * factor;
          }
        },
        told, report_every);
  });
  UNPROTECT(1);
  return result;
}

// `values` (same shape and attributes) as the sample file writes them
// ("%f") and predict reads them back.
SEXP sl_sample_file_values(SEXP values) {
  return sl::guarded_value([&](auto&& give) {
    sl::arg::reals(values, "values");
    std::vector<double> read = reals(values);
    for (double& x : read) x = sl::as_read_from_file(x);
    give([&] {
      SEXP out = Rf_duplicate(values);
      double* p = REAL(out);
      for (std::size_t i = 0; i < read.size(); ++i) p[i] = read[i];
      return out;
    });
  });
}

// The first `count` depths (cm) of the text `bytes` in metres, read as
// predict reads its design depths file.
SEXP sl_parse_depths(SEXP bytes, SEXP count) {
  return sl::guarded_value([&](auto&& give) {
    sl::arg::bytes(bytes, "bytes");
    const int n = sl::arg::count(count, "count");
    sl::TokenReader reader(reinterpret_cast<const char*>(RAW(bytes)),
                           static_cast<std::size_t>(XLENGTH(bytes)));
    const std::vector<double> depths =
        sl::parse_design_depths(reader, n, "depths");
    give([&] {
      SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(depths.size()));
      double* p = REAL(out);
      for (std::size_t i = 0; i < depths.size(); ++i) p[i] = depths[i];
      return out;
    });
  });
}

// Per column of `ages`: list(median, quantiles), the median() and the
// quantile(type = 7) at `probs` of its values other than NA (NA for a
// column with none); quantiles is a length(probs) x columns matrix.
SEXP sl_summarise_ages(SEXP ages, SEXP probs) {
  return sl::guarded_value([&](auto&& give) {
    sl::arg::real_matrix(ages, "ages");
    sl::arg::reals(probs, "probs");
    const std::vector<double> p = reals(probs);
    for (double v : p) {
      require(v >= 0 && v <= 1, "`probs` must be probabilities between 0 and 1");
    }
    const std::size_t rows = static_cast<std::size_t>(Rf_nrows(ages));
    const std::size_t columns = static_cast<std::size_t>(Rf_ncols(ages));
    std::vector<double> median(columns);
    std::vector<double> quantiles(columns * p.size());
    std::vector<double> buffer;
    buffer.reserve(rows);
    for (std::size_t k = 0; k < columns; ++k) {
      sl::summarise_column(REAL(ages) + k * rows, rows, p, NA_REAL, buffer,
                           median[k], quantiles.data() + k * p.size());
    }
    give([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
      SEXP med = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(columns));
      SET_VECTOR_ELT(out, 0, med);
      for (std::size_t k = 0; k < columns; ++k) REAL(med)[k] = median[k];
      SEXP qs = Rf_allocMatrix(REALSXP, static_cast<int>(p.size()),
                               static_cast<int>(columns));
      SET_VECTOR_ELT(out, 1, qs);
      for (std::size_t i = 0; i < quantiles.size(); ++i) {
        REAL(qs)[i] = quantiles[i];
      }
      UNPROTECT(1);
      return out;
    });
  });
}

}  // extern "C"
