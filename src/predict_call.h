// .Call routines of prediction in memory (predict_call.cpp), registered by
// init.cpp beside those of host/bindings.h.
#ifndef SEDALITH_PREDICT_CALL_H
#define SEDALITH_PREDICT_CALL_H

#include <Rinternals.h>

// X(name, number of arguments), one line per routine.
#define SEDALITH_PREDICT_CALL_ROUTINES(X) \
  X(sl_predict_ages, 14)                  \
  X(sl_sample_file_values, 1)             \
  X(sl_parse_depths, 2)                   \
  X(sl_summarise_ages, 2)

extern "C" {
SEXP sl_predict_ages(SEXP ages, SEXP mean, SEXP dispersion, SEXP dated,
                     SEXP design, SEXP minimum_age, SEXP fixed, SEXP scale,
                     SEXP beyond, SEXP progress, SEXP sections, SEXP report,
                     SEXP every, SEXP model);
SEXP sl_sample_file_values(SEXP values);
SEXP sl_parse_depths(SEXP bytes, SEXP count);
SEXP sl_summarise_ages(SEXP ages, SEXP probs);
}

#endif
