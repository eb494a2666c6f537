// .Call routines of the adaptive chronology sampler (adaptive_call.cpp),
// registered by init.cpp.
#ifndef SEDALITH_ADAPTIVE_CALL_H
#define SEDALITH_ADAPTIVE_CALL_H

#include <Rinternals.h>

extern "C" {
SEXP sl_adaptive_chronology(SEXP dates, SEXP curves, SEXP structure,
                            SEXP settings, SEXP start, SEXP report,
                            SEXP every);
SEXP sl_adaptive_log_accumulation(SEXP y, SEXP h, SEXP m, SEXP d,
                                  SEXP model);
}

#endif
