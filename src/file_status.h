// .Call routine of what is at a path (file_status.cpp), registered by
// init.cpp.
#ifndef SEDALITH_FILE_STATUS_H
#define SEDALITH_FILE_STATUS_H

#include <Rinternals.h>

extern "C" {
SEXP sl_file_status(SEXP paths);
}

#endif
