# Sets everything up from this checkout and runs the example: installs the
# R packages that the package and its vignette need where they are missing,
# builds the package with its vignette, installs it, and fits the example
# core, writing its figure.
#   Rscript tools/quick-start.R [figure.png]
# Run from the root of the repository.
if (!file.exists("DESCRIPTION") || !file.exists("tools/dependencies.R")) {
  stop("run tools/quick-start.R from the root of the sedalith repository",
       call. = FALSE)
}
source("tools/dependencies.R")
args <- commandArgs(trailingOnly = TRUE)

step <- function(text) cat(sprintf("== %s\n", text))

step("the R packages sedalith and its vignette need")
needed <- c(description_packages(),
            description_packages("VignetteBuilder"),
            "markdown")  # the vignette's output format
lib <- install_missing(needed)
# The build, the install and the example see the same libraries.
Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))

r <- file.path(R.home("bin"), "R")
run <- function(args, log) {
  status <- system2(r, args, stdout = log, stderr = log)
  if (status != 0) {
    writeLines(utils::tail(readLines(log), 40))
    stop(sprintf("R %s failed (its output is above, and in \"%s\")",
                 paste(args[1:2], collapse = " "), log), call. = FALSE)
  }
}
work <- tempfile("sedalith-build-")
dir.create(work)
source_dir <- normalizePath(".")

step("building the package and its vignette")
owd <- setwd(work)
run(c("CMD", "build", shQuote(source_dir)), file.path(work, "build.log"))
tarball <- list.files(work, pattern = "^sedalith_.*\\.tar\\.gz$", full.names = TRUE)
step(sprintf("installing %s into \"%s\"", basename(tarball), lib))
run(c("CMD", "INSTALL", paste0("--library=", shQuote(lib)), shQuote(tarball)),
    file.path(work, "install.log"))
setwd(owd)
unlink(work, recursive = TRUE)

step("the example (tools/example.R)")
status <- system2(file.path(R.home("bin"), "Rscript"),
                  c("tools/example.R", shQuote(args)))
if (status != 0) stop("the example failed", call. = FALSE)
cat("\nDone: vignette(\"sedalith\") opens the walk-through.\n")
