# The R packages the package needs, read from DESCRIPTION, and their
# installation where they are missing: sourced by tools/quick-start.R and
# tools/run-tests.R, so that one command on a machine with R and a compiler
# sets up what it runs. Packages come from the configured repositories
# (options("repos")), into the first library this user may write, or else
# into the user's own library (R_LIBS_USER), made if need be.

# The packages DESCRIPTION names in `fields`, without version requirements,
# R itself and the packages that come with R.
description_packages <- function(fields = c("Depends", "Imports", "LinkingTo"),
                                 description = "DESCRIPTION") {
  d <- read.dcf(description, fields = fields)
  entries <- unlist(strsplit(d[!is.na(d)], ","))
  names <- trimws(sub("\\(.*$", "", entries))
  names <- names[nzchar(names) & names != "R"]
  base <- rownames(utils::installed.packages(priority = "base"))
  unique(setdiff(names, base))
}

# The packages of `packages` that this session cannot load.
missing_packages <- function(packages) {
  packages[!vapply(packages, requireNamespace, logical(1), quietly = TRUE)]
}

# The library packages are installed into: the first of .libPaths() that
# this user may write, or the user's own library, which is made and put
# first on the library path (as R does in a new session once it exists).
writable_library <- function() {
  writable <- Filter(function(p) file.access(p, 2) == 0, .libPaths())
  if (length(writable)) return(writable[[1]])
  own <- strsplit(Sys.getenv("R_LIBS_USER"), .Platform$path.sep)[[1]][1]
  if (is.na(own) || !nzchar(own)) {
    stop("no library of R may be written by this user, and R_LIBS_USER is unset",
         call. = FALSE)
  }
  own <- path.expand(own)
  dir.create(own, recursive = TRUE, showWarnings = FALSE)
  if (file.access(own, 2) != 0) {
    stop(sprintf("the library \"%s\" (R_LIBS_USER) cannot be written", own),
         call. = FALSE)
  }
  .libPaths(c(own, .libPaths()))
  own
}

# Installs the packages of `packages` that are missing, with what they
# depend on; says what it installs and where. Stops, naming them, when some
# could not be installed. Returns the library used, invisibly.
install_missing <- function(packages) {
  lib <- writable_library()
  missing <- missing_packages(packages)
  if (!length(missing)) return(invisible(lib))
  repos <- getOption("repos")
  if (!length(repos) || any(repos == "@CRAN@")) {
    # No repository chosen: the first of CRAN's own list, as R's installer
    # would offer first.
    utils::chooseCRANmirror(graphics = FALSE, ind = 1)
  }
  # fs (which testthat needs) builds its own copy of libuv where the
  # system has none.
  if (!nzchar(Sys.getenv("USE_BUNDLED_LIBUV"))) Sys.setenv(USE_BUNDLED_LIBUV = "1")
  message(sprintf("Installing %s into \"%s\"", paste(missing, collapse = ", "),
                  lib))
  utils::install.packages(missing, lib = lib, quiet = TRUE,
                          Ncpus = max(1L, min(4L, parallel::detectCores())))
  still <- missing_packages(missing)
  if (length(still)) {
    stop(sprintf(paste0("could not install %s; install %s by hand ",
                        "(install.packages(), or Debian's r-cran-* packages) ",
                        "and run this again"),
                 paste(still, collapse = ", "),
                 if (length(still) == 1L) "it" else "them"), call. = FALSE)
  }
  invisible(lib)
}
