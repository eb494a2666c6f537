# Throughput of fit_chronologies() on the plans of the future framework:
# 32 simulated cores of 30 dates, fitted sequentially, on 2, 4 and 8
# multisession workers and on a cluster plan of 8 local workers.
#   Rscript bench/parallel.R [library]
# With a library path, sedalith is loaded from there (and so are the
# workers'); the fits of every plan are checked to be identical.
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(args[[1]], .libPaths()))
library(sedalith)

cores <- lapply(stats::setNames(nm = sprintf("core%02d", 1:32)), function(name) {
  simulate_core(30, depth = 4 * seq_len(30), seed = match(name, sprintf("core%02d", 1:32)))
})
settings <- list(iterations = 20000, burn_in = 2000, thinning = 20)

run <- function() {
  elapsed <- system.time(fits <- do.call(fit_chronologies,
    c(list(cores), settings, list(seed = 1))))[["elapsed"]]
  list(elapsed = elapsed, fits = fits)
}

plans <- list(
  sequential = function() future::plan(future::sequential),
  `multisession, 2 workers` = function() future::plan(future::multisession, workers = 2),
  `multisession, 4 workers` = function() future::plan(future::multisession, workers = 4),
  `multisession, 8 workers` = function() future::plan(future::multisession, workers = 8),
  `cluster, 8 local workers` = function() future::plan(future::cluster,
    workers = parallelly::makeClusterPSOCK(8L, rscript_libs = .libPaths())))
workers <- c(1, 2, 4, 8, 8)

results <- list()
for (i in seq_along(plans)) {
  plans[[i]]()
  # Start the workers before timing: one short fit on each.
  invisible(future.apply::future_lapply(seq_len(workers[i]), function(k) k))
  results[[i]] <- run()
  future::plan(future::sequential)
}
reference <- results[[1]]$fits
same <- vapply(results, function(r) identical(
  lapply(r$fits, `[`, c("ages", "outlier1", "shift1", "accumulation_mean", "dispersion")),
  lapply(reference, `[`, c("ages", "outlier1", "shift1", "accumulation_mean", "dispersion"))),
  logical(1))
elapsed <- vapply(results, `[[`, double(1), "elapsed")
table <- data.frame(plan = names(plans), workers = workers,
                    seconds = round(elapsed, 1),
                    cores_per_minute = round(32 / elapsed * 60, 1),
                    speed_up = round(elapsed[1] / elapsed, 2),
                    per_worker = round(elapsed[1] / elapsed / workers, 2),
                    identical = same)
print(table, row.names = FALSE)
if (!all(same)) quit(status = 1)
