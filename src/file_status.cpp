// What is at each path, for the R code that writes users' files: the kind
// of file stat() finds there (following links), its device and inode as
// one string that tells two names of one file apart from two files, and
// its permission bits.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "file_status.h"
#include "host/entry_guard.h"

namespace {

// The guarded tests cover file types that some platforms do not define; whatever matches none of
// them is "other".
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

// Returns a list of kind, id and mode, each as long as paths. Results are gathered in C++ vectors
// first, and the list is built from them inside give.
extern "C" SEXP sl_file_status(SEXP paths) {
  return sl::guarded_value([&](auto&& give) {
    const R_xlen_t n = XLENGTH(sl::arg::strings(paths, "paths"));
    std::vector<std::string> kind(static_cast<size_t>(n));
    std::vector<std::string> id(static_cast<size_t>(n));
    // Paths that cannot be examined keep these defaults, which become NA in R.
    std::vector<int> mode(static_cast<size_t>(n), NA_INTEGER);
    std::vector<bool> known(static_cast<size_t>(n), false);
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP path = STRING_ELT(paths, i);
      struct stat info;
      if (path == NA_STRING || stat(Rf_translateChar(path), &info) != 0) {
        // errno is read only after stat has failed, as the NA test comes first. ENOTDIR means a
        // parent in the path is not a folder, so nothing can exist there; other failures, such as
        // a refused permission, leave the kind "unknown".
        const bool missing = path == NA_STRING || errno == ENOENT ||
                             errno == ENOTDIR;
        kind[i] = missing ? "absent" : "unknown";
        continue;
      }
      kind[i] = file_kind(info.st_mode);
      char text[64];
      // Two 64-bit numbers take at most 20 digits each, so with the colon and end mark 42
      // characters suffice. Device 5, inode 1234 gives "5:1234".
      std::snprintf(text, sizeof text, "%llu:%llu",
                    static_cast<unsigned long long>(info.st_dev),
                    static_cast<unsigned long long>(info.st_ino));
      id[i] = text;
      known[i] = true;
      // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
      // 0100644 becomes 0644, which R sees as 420.
      mode[i] = static_cast<int>(info.st_mode & 07777);
    }
    give([&] {
      SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
      SET_VECTOR_ELT(out, 0, sl::as_strings(kind));
      SEXP ids = sl::as_strings(id);
      // Once stored in the protected list, ids is protected through it and can be changed below.
      SET_VECTOR_ELT(out, 1, ids);
      for (R_xlen_t i = 0; i < n; ++i) {
        // A std::string cannot hold NA, so known decides which ids become NA.
        if (!known[i]) SET_STRING_ELT(ids, i, NA_STRING);
      }
      SET_VECTOR_ELT(out, 2, sl::as_integers(mode));
      SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
      SET_STRING_ELT(names, 0, Rf_mkChar("kind"));
      SET_STRING_ELT(names, 1, Rf_mkChar("id"));
      SET_STRING_ELT(names, 2, Rf_mkChar("mode"));
      Rf_setAttrib(out, R_NamesSymbol, names);
      UNPROTECT(2);
      return out;
    });
  });
}
