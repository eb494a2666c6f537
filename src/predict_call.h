// .Call routines of prediction in memory (predict_call.cpp), registered by
// init.cpp.
#ifndef SEDALITH_PREDICT_CALL_H
#define SEDALITH_PREDICT_CALL_H

#include <Rinternals.h>

extern "C" {
// `ages` has one row per record and `mean` and `dispersion` one value per record and section, so
// 100 records with 3 sections need 300 values in each.
SEXP sl_predict_ages(SEXP ages, SEXP mean, SEXP dispersion, SEXP dated,
                     SEXP design, SEXP minimum_age, SEXP fixed, SEXP scale,
                     SEXP beyond, SEXP progress, SEXP sections, SEXP report,
                     SEXP every, SEXP model);
SEXP sl_sample_file_values(SEXP values);
SEXP sl_parse_depths(SEXP bytes, SEXP count);
SEXP sl_summarise_ages(SEXP ages, SEXP probs);
}

#endif
