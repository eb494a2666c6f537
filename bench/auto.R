# What iterations = "auto" (the default of fit_chronology()) costs against
# the fixed run of 10000 iterations it starts with, on the package's
# example cores: MSB2K and RLGH3 (inst/extdata) and the simulated core of
# tools/example.R, for a few seeds. Chains one after the other (a
# sequential plan); the elapsed time includes the checks between blocks.
#   R CMD INSTALL . && Rscript bench/auto.R [seeds]
suppressPackageStartupMessages(library(sedalith))
args <- commandArgs(trailingOnly = TRUE)
seeds <- if (length(args)) seq_len(as.integer(args[[1]])) else 1:3
extdata <- function(name) system.file("extdata", name, package = "sedalith")
simulated <- simulate_core(15, accumulation_rate = 40, error = 30, seed = 12)
simulated$age[9] <- simulated$age[9] + 600
cores <- list(
  MSB2K = utils::read.table(extdata("MSB2K_combined_untied_dets.txt"),
                            header = TRUE),
  RLGH3 = utils::read.csv(extdata("RLGH3.csv"), strip.white = TRUE),
  simulated = simulated[c("id", "age", "error", "depth")])
worst <- function(fit) {
  d <- diagnose(fit)
  c(rhat = max(d$rhat), ess = min(d$ess_bulk))
}
rows <- list()
for (name in names(cores)) {
  for (seed in seeds) {
    for (iterations in list(10000, "auto")) {
      time <- system.time(fit <- suppressMessages(suppressWarnings(
        fit_chronology(cores[[name]], iterations = iterations, seed = seed,
                       check = FALSE))))[["elapsed"]]
      w <- worst(fit)
      rows[[length(rows) + 1L]] <- data.frame(
        core = name, seed = seed, run = as.character(iterations),
        iterations = fit$settings$iterations,
        stopped = if (is.null(fit$settings$stopped)) "" else fit$settings$stopped,
        seconds = round(time, 2), max_rhat = round(w[["rhat"]], 4),
        min_ess = round(w[["ess"]]))
    }
  }
}
print(do.call(rbind, rows), row.names = FALSE)
