// What every binding file uses at the boundary with R: checked readers of
// the arguments of a .Call routine, R vectors made from the core's, and
// the R function that a run tells of its progress.
//
// A routine reads every argument through these before it touches its
// contents: each reader checks the type and length (and, for counts and
// flags, the value) and throws sl::Error with a message naming the
// argument, what it must be and what it is, such as
//   `p` must be a double vector of length at least 1, not a double vector
//   of length 0
// Readers are called inside guarded() or guarded_value(), so the error
// reaches R only once every C++ object of the call is destroyed. They
// never call R in a way that can jump: only type, length and attribute
// queries on objects whose type has been checked first.
#ifndef SEDALITH_ARGUMENTS_H
#define SEDALITH_ARGUMENTS_H

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <Rinternals.h>

namespace sl {
namespace arg {

// The lengths a vector argument may have.
struct Length {
  R_xlen_t min = 0;
  R_xlen_t max = -1;  // -1: no upper limit
};
inline Length any_length() { return Length{0, -1}; }
inline Length at_least(R_xlen_t n) { return Length{n, -1}; }
inline Length exactly(R_xlen_t n) { return Length{n, n}; }
// One value per element of a result of `n` values, recycled: at least one
// unless the result is empty.
inline Length recycled_over(R_xlen_t n) { return Length{n > 0 ? 1 : 0, -1}; }

// Vectors of a type and length; each returns `x`, checked.
SEXP reals(SEXP x, const char* name, Length length = any_length());
SEXP integers(SEXP x, const char* name, Length length = any_length());
SEXP strings(SEXP x, const char* name, Length length = any_length());
SEXP bytes(SEXP x, const char* name);
// As reals(), with no value NA or NaN.
SEXP numbers(SEXP x, const char* name, Length length = any_length());
// A double matrix (a `dim` of two), described as `what` in the message.
SEXP real_matrix(SEXP x, const char* name, const char* what = "a double matrix");
// A list, and the element called `element` of list `x`, itself called
// `name`: the error names it as name$element.
SEXP list(SEXP x, const char* name, Length length = any_length());
SEXP element(SEXP x, const char* name, const char* element);
// An R function, or NULL.
SEXP function_or_null(SEXP x, const char* name);

// Single values.
// A double, NA allowed.
double real(SEXP x, const char* name);
// A finite double between `lower` and `upper`.
double finite(SEXP x, const char* name, double lower, double upper);
// An integer, not NA, between `lower` and `upper`.
int count(SEXP x, const char* name, int lower = 0, int upper = INT_MAX);
// TRUE or FALSE.
bool flag(SEXP x, const char* name);

// The i-th value of a checked argument, recycled over the result.
inline double real_at(SEXP x, R_xlen_t i) { return REAL(x)[i % XLENGTH(x)]; }
inline int integer_at(SEXP x, R_xlen_t i) { return INTEGER(x)[i % XLENGTH(x)]; }

// R's length of a checked vector as a count the core takes (an int).
int length_of(SEXP x, const char* name);

}  // namespace arg

// R vectors from the core's. Each allocates, so it is called only inside
// the `give` of guarded_value() (or call_r), never with C++ objects
// exposed to R's jump.
SEXP as_reals(const std::vector<double>& values);
SEXP as_integers(const std::vector<int>& values);
SEXP as_strings(const std::vector<std::string>& values);

// The progress report of a run: the R function `fun` called with the
// number done (an R integer), through call_r, so that an R error or an
// interrupt in it unwinds the run. Empty for `fun` NULL.
std::function<void(int done)> progress_report(SEXP fun);

}  // namespace sl

#endif
