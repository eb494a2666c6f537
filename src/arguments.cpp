/*
 * Tests R values for type, length and content before their data is read, and copies C++ vectors
 * back into R ones. The typed vector readers share one test, which hands a misfit to a single
 * thrower that words both what was wanted and what came. Single numbers pass through the same test
 * with length one before their value is examined. Readers return the object they were given, so
 * calls can be nested and no copy is made. The last functions go the other way: they allocate R
 * objects, or wrap an R function as a C++ callback.
 */
#include "arguments.h"

#include <cmath>
#include <cstring>

#include "host/error.h"
#include "host/r_call.h"

namespace sl {
namespace arg {

namespace {

// "a double vector of length 3", "NULL", "a function": what `x` is, in
// the words of the messages. No R call: TYPEOF and XLENGTH only, and
// XLENGTH only for vector types.
std::string described(SEXP x) {
  const char* kind = nullptr;
  // Cleared for the kinds that have no vector length, so the XLENGTH at the end is not reached for
  // them.
  bool vector = true;
  switch (TYPEOF(x)) {
    case NILSXP: return "NULL";
    case LGLSXP: kind = "a logical vector"; break;
    // A factor is stored as integers, so TYPEOF cannot tell the two apart; its class does.
    case INTSXP: kind = Rf_inherits(x, "factor") ? "a factor" : "an integer vector"; break;
    case REALSXP: kind = "a double vector"; break;
    case CPLXSXP: kind = "a complex vector"; break;
    case STRSXP: kind = "a character vector"; break;
    case RAWSXP: kind = "a raw vector"; break;
    case VECSXP: kind = "a list"; break;
    case CLOSXP:
    case BUILTINSXP:
    case SPECIALSXP: kind = "a function"; vector = false; break;
    case ENVSXP: kind = "an environment"; vector = false; break;
    case SYMSXP: kind = "a symbol"; vector = false; break;
    case LANGSXP: kind = "a call"; vector = false; break;
    default: kind = "an R object of another kind"; vector = false; break;
  }
  if (!vector) return kind;
  return format("%s of length %lld", kind, static_cast<long long>(XLENGTH(x)));
}

// The text starts with a space so that it can follow the kind directly: {3, 3} gives " of length
// 3", {1, -1} gives " of length at least 1", and {0, -1} adds nothing.
std::string wanted_length(Length length) {
  if (length.max < 0) {
    if (length.min <= 0) return "";
    return format(" of length at least %lld", static_cast<long long>(length.min));
  }
  if (length.min == length.max) {
    return format(" of length %lld", static_cast<long long>(length.min));
  }
  return format(" of length %lld to %lld", static_cast<long long>(length.min),
                static_cast<long long>(length.max));
}

[[noreturn]] void refuse(SEXP x, const char* name, const std::string& wanted) {
  throw Error(format("`%s` must be %s, not %s", name, wanted.c_str(),
                     described(x).c_str()));
}

SEXP vector_of(SEXP x, SEXPTYPE type, const char* kind, const char* name,
               Length length) {
  // The type is compared first: the short circuit keeps XLENGTH from being asked of an object that
  // is not a vector. Both limits are inclusive, and a negative maximum switches the upper one off.
  const bool fits = TYPEOF(x) == static_cast<int>(type) && XLENGTH(x) >= length.min &&
                    (length.max < 0 || XLENGTH(x) <= length.max);
  if (!fits) refuse(x, name, std::string(kind) + wanted_length(length));
  return x;
}

}  // namespace

SEXP reals(SEXP x, const char* name, Length length) {
  return vector_of(x, REALSXP, "a double vector", name, length);
}

SEXP integers(SEXP x, const char* name, Length length) {
  return vector_of(x, INTSXP, "an integer vector", name, length);
}

SEXP strings(SEXP x, const char* name, Length length) {
  return vector_of(x, STRSXP, "a character vector", name, length);
}

SEXP bytes(SEXP x, const char* name) {
  return vector_of(x, RAWSXP, "a raw vector", name, any_length());
}

SEXP numbers(SEXP x, const char* name, Length length) {
  vector_of(x, REALSXP, "a double vector", name, length);
  const double* v = REAL(x);
  for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
    // isnan() holds for R's NA as well as for NaN; R_IsNA separates them for the message alone.
    // Infinite values pass.
    if (std::isnan(v[i])) {
      throw Error(format("`%s` must hold numbers, but value %lld is %s", name,
                         static_cast<long long>(i + 1),
                         R_IsNA(v[i]) ? "NA" : "NaN"));
    }
  }
  return x;
}

SEXP real_matrix(SEXP x, const char* name, const char* what) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) refuse(x, name, what);
  return x;
}

SEXP list(SEXP x, const char* name, Length length) {
  return vector_of(x, VECSXP, "a list", name, length);
}

SEXP element(SEXP x, const char* name, const char* element) {
  list(x, name);
  SEXP names = Rf_getAttrib(x, R_NamesSymbol);
  // An unnamed list has NULL for names, which skips the search and ends in the same error as a
  // missing name. With duplicate names the first match wins, and an element that holds NULL counts
  // as found.
  if (TYPEOF(names) == STRSXP && XLENGTH(names) == XLENGTH(x)) {
    for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
      if (std::strcmp(CHAR(STRING_ELT(names, i)), element) == 0) {
        return VECTOR_ELT(x, i);
      }
    }
  }
  throw Error(format("`%s` must be a list with an element `%s`", name, element));
}

SEXP function_or_null(SEXP x, const char* name) {
  if (!Rf_isNull(x) && !Rf_isFunction(x)) refuse(x, name, "a function or NULL");
  return x;
}

double real(SEXP x, const char* name) {
  return REAL(reals(x, name, exactly(1)))[0];
}

double finite(SEXP x, const char* name, double lower, double upper) {
  const double value = real(x, name);
  // Written as a negated conjunction so that NA, NaN and the infinities fail along with values
  // outside the range. Both ends are allowed.
  if (!(std::isfinite(value) && value >= lower && value <= upper)) {
    throw Error(format("`%s` must be a number between %.15g and %.15g, not %s",
                       name, lower, upper,
                       R_IsNA(value) ? "NA" : format("%.15g", value).c_str()));
  }
  return value;
}

int count(SEXP x, const char* name, int lower, int upper) {
  integers(x, name, exactly(1));
  const int value = INTEGER(x)[0];
  if (value == NA_INTEGER || value < lower || value > upper) {
    // A limit left at the end of the int range is dropped from the message. The low end is
    // -INT_MAX because INT_MIN is R's NA: limits 0 and INT_MAX give " of at least 0", -INT_MAX and
    // 12 give " of at most 12".
    const bool below = lower > -INT_MAX;
    const bool above = upper < INT_MAX;
    const std::string range =
        below && above ? format(" between %d and %d", lower, upper)
        : below        ? format(" of at least %d", lower)
        : above        ? format(" of at most %d", upper)
                       : std::string();
    throw Error(format("`%s` must be a single integer%s, not %s", name,
                       range.c_str(),
                       value == NA_INTEGER ? "NA" : format("%d", value).c_str()));
  }
  return value;
}

bool flag(SEXP x, const char* name) {
  // The length is tested before the value, so an empty logical vector is refused without reading
  // its first element.
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL) {
    refuse(x, name, "TRUE or FALSE");
  }
  return LOGICAL(x)[0] != 0;
}

int length_of(SEXP x, const char* name) {
  // R's long vectors can exceed an int; without this test the cast below would give a wrong count.
  if (XLENGTH(x) > INT_MAX) {
    throw Error(format("`%s` must have at most %d values, not %lld", name,
                       INT_MAX, static_cast<long long>(XLENGTH(x))));
  }
  return static_cast<int>(XLENGTH(x));
}

}  // namespace arg

SEXP as_reals(const std::vector<double>& values) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(values.size())));
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!values.empty()) {
    std::memcpy(REAL(out), values.data(), values.size() * sizeof(double));
  }
  UNPROTECT(1);
  return out;
}

SEXP as_integers(const std::vector<int>& values) {
  SEXP out = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(values.size())));
  if (!values.empty()) {
    std::memcpy(INTEGER(out), values.data(), values.size() * sizeof(int));
  }
  UNPROTECT(1);
  return out;
}

SEXP as_strings(const std::vector<std::string>& values) {
  // The protection matters here: every Rf_mkCharLen below can allocate and so start a garbage
  // collection while the vector is being filled.
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(values.size())));
  for (size_t i = 0; i < values.size(); ++i) {
    SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                   Rf_mkCharLen(values[i].data(), static_cast<int>(values[i].size())));
  }
  UNPROTECT(1);
  return out;
}

std::function<void(int done)> progress_report(SEXP fun) {
  if (Rf_isNull(fun)) return {};
  // The closure holds `fun` as a bare pointer and does not protect it. It relies on R keeping the
  // arguments of a .Call alive, so it must not outlive that call.
  return [fun](int done) {
    // R's jumps (an error or an interrupt in the function) unwind the run
    // from here.
    call_r([&] {
      SEXP count = PROTECT(Rf_ScalarInteger(done));
      SEXP call = PROTECT(Rf_lang2(fun, count));
      // The value returned by the R function is dropped; it can affect the run by its side effects
      // or by an error.
      Rf_eval(call, R_GlobalEnv);
      UNPROTECT(2);
    });
  };
}

}  // namespace sl
