// What is at each path, for the R code that writes users' files: the kind
// of file stat() finds there (following links), its device and inode as
// one string that tells two names of one file apart from two files, and
// its permission bits.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>

#include <Rinternals.h>

namespace {

const char* file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "file";
  if (S_ISDIR(mode)) return "folder";
#ifdef S_ISFIFO
  if (S_ISFIFO(mode)) return "fifo";
#endif
#ifdef S_ISCHR
  if (S_ISCHR(mode)) return "character device";
#endif
#ifdef S_ISBLK
  if (S_ISBLK(mode)) return "block device";
#endif
#ifdef S_ISSOCK
  if (S_ISSOCK(mode)) return "socket";
#endif
  return "other";
}

}  // namespace

extern "C" SEXP sl_file_status(SEXP paths) {
  const R_xlen_t n = XLENGTH(paths);
  SEXP kind = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP id = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP mode = PROTECT(Rf_allocVector(INTSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    SET_STRING_ELT(id, i, NA_STRING);
    INTEGER(mode)[i] = NA_INTEGER;
    SEXP path = STRING_ELT(paths, i);
    struct stat info;
    if (path == NA_STRING || stat(Rf_translateChar(path), &info) != 0) {
      const bool missing = path == NA_STRING || errno == ENOENT ||
                           errno == ENOTDIR;
      SET_STRING_ELT(kind, i, Rf_mkChar(missing ? "absent" : "unknown"));
      continue;
    }
    SET_STRING_ELT(kind, i, Rf_mkChar(file_kind(info.st_mode)));
    char text[64];
    std::snprintf(text, sizeof text, "%llu:%llu",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    SET_STRING_ELT(id, i, Rf_mkChar(text));
    INTEGER(mode)[i] = static_cast<int>(info.st_mode & 07777);
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, kind);
  SET_VECTOR_ELT(out, 1, id);
  SET_VECTOR_ELT(out, 2, mode);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("kind"));
  SET_STRING_ELT(names, 1, Rf_mkChar("id"));
  SET_STRING_ELT(names, 2, Rf_mkChar("mode"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(5);
  return out;
}
