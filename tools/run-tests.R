# Installs the package from this checkout into a private library and runs
# its tests, ending with the line "N passed, N failed".
#   Rscript tools/run-tests.R [filter]
# Every R package the package and its tests use (DESCRIPTION's Imports and
# Suggests) is installed from the configured repositories when it is missing.
args <- commandArgs(trailingOnly = TRUE)
filter <- if (length(args)) args[[1]] else NULL

source("tools/dependencies.R")
needed <- c(description_packages(),
            description_packages(c("Suggests", "VignetteBuilder")))
installed <- tryCatch({
  install_missing(needed)
  TRUE
}, error = function(e) {
  cat("the tests need packages that are missing: ", conditionMessage(e), "\n",
      sep = "")
  FALSE
})
if (!installed) {
  cat("0 passed, 1 failed\n")
  quit(status = 1)
}
# The installs and R sessions started below see the same libraries.
Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))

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

# The tests run in a child R session, so that what the session prints on
# its way out (such as parallel's word on forked workers that tests
# killed on purpose) comes before the closing line, not after it.
if (!nzchar(Sys.getenv("NOT_CRAN"))) Sys.setenv(NOT_CRAN = "true")
# The tests fork workers (future's multicore plan) in a session that also
# runs processes through callr: processx's SIGCHLD handler then passes the
# signal on to parallel's, which would otherwise miss its children's exits
# and, at the session's end, wait for them and print "Error while shutting
# down parallel: unable to terminate some child processes".
Sys.setenv(PROCESSX_NOTIFY_OLD_SIGCHLD = "true")
counts <- file.path(tempdir(), "sedalith-test-counts.rds")
unlink(counts)
child <- file.path(tempdir(), "sedalith-run-tests.R")
writeLines(c(
  sprintf(".libPaths(c(%s, .libPaths()))", deparse(lib)),
  "library(testthat)",
  "options(testthat.progress.max_fails = Inf)",
  sprintf("filter <- %s", deparse(filter)),
  "results <- test_dir('tests/testthat', package = 'sedalith',",
  "                    load_package = 'installed', filter = filter,",
  "                    reporter = ProgressReporter$new(show_praise = FALSE),",
  "                    stop_on_failure = FALSE)",
  "df <- as.data.frame(results)",
  sprintf("saveRDS(c(passed = sum(df$passed), failed = sum(df$failed) + sum(df$error)), %s)",
          deparse(counts))), child)
system2(file.path(R.home("bin"), "Rscript"), shQuote(child))
if (!file.exists(counts)) {
  cat("the test session ended before it reported its counts\n")
  cat("0 passed, 1 failed\n")
  quit(status = 1)
}
result <- readRDS(counts)
passed <- result[["passed"]]
failed <- result[["failed"]]
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
