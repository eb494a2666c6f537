// Registration of the native routines. The three entry points are .C
// routines that callers reach by name, .C("calibrate", ..., PACKAGE =
// "sedalith"); the .Call routines expose the kernels and parsers to the
// package's R code and its tests (host/bindings.h), and predict in memory
// to predict() (predict_call.h).

#include "bindings.h"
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
SEXP sl_adaptive_chronology(SEXP dates, SEXP curves, SEXP structure,
                            SEXP settings, SEXP start, SEXP report,
                            SEXP every);
SEXP sl_adaptive_log_accumulation(SEXP y, SEXP h, SEXP m, SEXP d);
SEXP sl_file_status(SEXP paths);
}

namespace {

R_NativePrimitiveArgType calibrate_types[] = {STRSXP, STRSXP, STRSXP, INTSXP};
R_NativePrimitiveArgType sedalith_types[] = {STRSXP, STRSXP, STRSXP, INTSXP,
                                             INTSXP, INTSXP, INTSXP, INTSXP};
R_NativePrimitiveArgType predict_types[] = {STRSXP, STRSXP, STRSXP,
                                            INTSXP, STRSXP, INTSXP,
                                            INTSXP, REALSXP, STRSXP};

const R_CMethodDef c_methods[] = {
    {"calibrate", (DL_FUNC)&calibrate, 4, calibrate_types},
    {"sedalith", (DL_FUNC)&sedalith, 8, sedalith_types},
    {"predict", (DL_FUNC)&predict, 9, predict_types},
    {nullptr, nullptr, 0, nullptr}};

#define SEDALITH_CALL_ENTRY(name, nargs) {#name, (DL_FUNC)&name, nargs},
const R_CallMethodDef call_methods[] = {
    SEDALITH_CALL_ROUTINES(SEDALITH_CALL_ENTRY)
    SEDALITH_PREDICT_CALL_ROUTINES(SEDALITH_CALL_ENTRY)
    {"sl_adaptive_chronology", (DL_FUNC)&sl_adaptive_chronology, 7},
    {"sl_adaptive_log_accumulation", (DL_FUNC)&sl_adaptive_log_accumulation, 4},
    {"sl_file_status", (DL_FUNC)&sl_file_status, 1},
    {nullptr, nullptr, 0}};
#undef SEDALITH_CALL_ENTRY

}  // namespace

extern "C" void R_init_sedalith(DllInfo* dll) {
  R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
