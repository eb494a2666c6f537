// Registration of the native routines, in one list each. The three entry
// points are .C routines that callers reach by name, .C("calibrate", ...,
// PACKAGE = "sedalith"); the .Call routines are those of the binding files
// beside this one, each declared in its file's header. A .Call routine's
// number of arguments is taken from its declaration, which the compiler
// holds against its definition.
#include "adaptive_call.h"
#include "bindings.h"
#include "file_status.h"
#include "predict_call.h"

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" {
void calibrate(char** curveFile, char** determinationsFile, char** outputFile,
               int* determinationCount);
void sedalith(char** curveFile, char** determinationsFile, char** sampleFile,
              int* determinationCount, int* iterationCount, int* burnIn,
              int* reportInterval, int* thinning);
void predict(char** sampleFile, char** determinationsFile,
             char** predictionFile, int* determinationCount,
             char** designDepthsFile, int* designDepthCount, int* recordCount,
             double* minimumAge, char** outlierFile);
}

namespace {

// R takes every routine as a DL_FUNC; the cast goes through void (*)(),
// the function type that matches any other.
template <class Function>
DL_FUNC routine(Function* f) {
  return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

// One entry for each parameter, in order: STRSXP for char**, INTSXP for int*, REALSXP for double*.
// R checks the arguments of a .C call against these.
R_NativePrimitiveArgType calibrate_types[] = {STRSXP, STRSXP, STRSXP, INTSXP};
R_NativePrimitiveArgType sedalith_types[] = {STRSXP, STRSXP, STRSXP, INTSXP,
                                             INTSXP, INTSXP, INTSXP, INTSXP};
R_NativePrimitiveArgType predict_types[] = {STRSXP, STRSXP, STRSXP,
                                            INTSXP, STRSXP, INTSXP,
                                            INTSXP, REALSXP, STRSXP};

const R_CMethodDef c_methods[] = {
    {"calibrate", routine(&calibrate), 4, calibrate_types},
    {"sedalith", routine(&sedalith), 8, sedalith_types},
    {"predict", routine(&predict), 9, predict_types},
    {nullptr, nullptr, 0, nullptr}};

template <class... Arguments>
constexpr int argument_count(SEXP (*)(Arguments...)) {
  return static_cast<int>(sizeof...(Arguments));
}

#define SEDALITH_CALL(name) {#name, routine(&name), argument_count(&name)}
const R_CallMethodDef call_methods[] = {
    // bindings.cpp
    SEDALITH_CALL(sl_rtruncn),
    SEDALITH_CALL(sl_truncatedwalk),
    SEDALITH_CALL(sl_truncatedrat),
    SEDALITH_CALL(sl_UpdateMCMC),
    SEDALITH_CALL(sl_dtweedielogwsmallp),
    SEDALITH_CALL(sl_dtweedieseriessmallp),
    SEDALITH_CALL(sl_dtweediep1),
    SEDALITH_CALL(sl_tweedie_series_range),
    SEDALITH_CALL(sl_diff),
    SEDALITH_CALL(sl_compare),
    SEDALITH_CALL(sl_seq),
    SEDALITH_CALL(sl_Max),
    SEDALITH_CALL(sl_Max2),
    SEDALITH_CALL(sl_linearinterp),
    SEDALITH_CALL(sl_depth_window),
    SEDALITH_CALL(sl_fact),
    SEDALITH_CALL(sl_dlogbinom),
    SEDALITH_CALL(sl_curve_row),
    SEDALITH_CALL(sl_dlogradiocarbon),
    SEDALITH_CALL(sl_parse_curve),
    SEDALITH_CALL(sl_parse_determinations),
    SEDALITH_CALL(sl_format_fixed),
    SEDALITH_CALL(sl_unwind_probe),
    // prediction_bindings.cpp
    SEDALITH_CALL(sl_interpolate_window),
    SEDALITH_CALL(sl_upward_walks),
    SEDALITH_CALL(sl_bridges),
    // adaptive_call.cpp
    SEDALITH_CALL(sl_adaptive_chronology),
    SEDALITH_CALL(sl_adaptive_log_accumulation),
    // predict_call.cpp
    SEDALITH_CALL(sl_predict_ages),
    SEDALITH_CALL(sl_sample_file_values),
    SEDALITH_CALL(sl_parse_depths),
    SEDALITH_CALL(sl_summarise_ages),
    // file_status.cpp
    SEDALITH_CALL(sl_file_status),
    {nullptr, nullptr, 0}};
#undef SEDALITH_CALL

}  // namespace

// R runs this on loading the library and finds it by name, so the suffix must match the library's
// name.
extern "C" void R_init_sedalith(DllInfo* dll) {
  R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
  // Turns off the search of exported symbols: a routine absent from both tables cannot be reached
  // by name through .C or .Call.
  R_useDynamicSymbols(dll, FALSE);
}
