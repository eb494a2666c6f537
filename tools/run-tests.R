# Installs the package from this checkout into a private library and runs
# its tests, ending with the line "N passed, N failed".
#   Rscript tools/run-tests.R [filter]
args <- commandArgs(trailingOnly = TRUE)
filter <- if (length(args)) args[[1]] else NULL

lib <- file.path(tempdir(), "sedalith-lib")
dir.create(lib, showWarnings = FALSE)
# --preclean: the build does not track header dependencies, so a changed
# header would otherwise leave stale objects behind.
Sys.setenv(MAKEFLAGS = paste0("-j", max(1L, min(8L, parallel::detectCores()))))
status <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "INSTALL", "--no-test-load", "--preclean",
                    paste0("--library=", shQuote(lib)), "."),
                  stdout = file.path(tempdir(), "install.log"),
                  stderr = file.path(tempdir(), "install.log"))
if (status != 0) {
  writeLines(readLines(file.path(tempdir(), "install.log")))
  cat("0 passed, 1 failed\n")
  quit(status = 1)
}
.libPaths(c(lib, .libPaths()))

library(testthat)
results <- test_dir("tests/testthat", package = "sedalith",
                    load_package = "installed", filter = filter,
                    reporter = ProgressReporter$new(show_praise = FALSE),
                    stop_on_failure = FALSE)
df <- as.data.frame(results)
passed <- sum(df$passed)
failed <- sum(df$failed) + sum(df$error)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
