# Throughput of fit_chronologies() on the plans of the future framework:
# 32 simulated cores of 30 dates, fitted sequentially, on 2, 4 and 8
# multisession workers (8 also with one chunk of cores per worker) and on
# a cluster plan of 8 local workers.
#   Rscript bench/parallel.R [library] [rounds]
# With a library path, sedalith is loaded from there (and so are the
# workers'); the fits of every plan are checked to be identical.
#
# A shared machine's speed drifts by tens of percent from minute to
# minute, so the plans are run in turn, `rounds` times (3 by default), and
# each plan's shortest time is kept.
#
# Last, the machine's own ceiling: the same 32 fits on 8 forked processes
# with no framework at all (parallel::mclapply, a core to each process as
# it comes free). What this row falls short of 8 is the machine (cores
# that slow each other down), not the package or future.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) && nzchar(args[[1]])) .libPaths(c(args[[1]], .libPaths()))
rounds <- if (length(args) >= 2) as.integer(args[[2]]) else 3L
library(sedalith)

cores <- lapply(stats::setNames(nm = sprintf("core%02d", 1:32)), function(name) {
  simulate_core(30, depth = 4 * seq_len(30), seed = match(name, sprintf("core%02d", 1:32)))
})
settings <- list(iterations = 20000, burn_in = 2000, thinning = 20)
parts <- c("ages", "outlier1", "shift1", "accumulation_rate", "dispersion")

fit_all <- function(...) {
  do.call(fit_chronologies, c(list(cores), settings, list(seed = 1, ...)))
}

# Each plan: how to start it (workers are started, and have loaded the
# package, before the clock runs), how to time it, how to stop it.
multisession <- function(workers, ...) {
  list(workers = workers, args = list(...),
       start = function() future::plan(future::multisession, workers = workers))
}
plans <- list(
  sequential = list(workers = 1, args = list(),
                    start = function() future::plan(future::sequential)),
  `multisession, 2 workers` = multisession(2),
  `multisession, 4 workers` = multisession(4),
  `multisession, 8 workers` = multisession(8),
  `multisession, 8 workers, scheduling = 1` = multisession(8, scheduling = 1),
  `cluster, 8 local workers` = list(workers = 8, args = list(), start = function() {
    cluster <<- parallelly::makeClusterPSOCK(8L, rscript_libs = .libPaths())
    future::plan(future::cluster, workers = cluster)
  }))
cluster <- NULL

seconds <- matrix(NA_real_, rounds, length(plans) + 1L)
fits <- vector("list", length(plans))
for (round in seq_len(rounds)) {
  for (i in seq_along(plans)) {
    plan <- plans[[i]]
    plan$start()
    invisible(future.apply::future_lapply(seq_len(plan$workers), function(k) {
      sedalith::curve_file("intcal20")
    }))
    seconds[round, i] <- system.time(
      fits[[i]] <- do.call(fit_all, plan$args))[["elapsed"]]
    future::plan(future::sequential)
    if (!is.null(cluster)) {
      parallel::stopCluster(cluster)
      cluster <- NULL
    }
  }
  seconds[round, length(plans) + 1L] <- system.time(
    parallel::mclapply(seq_along(cores), function(i) {
      do.call(fit_chronology, c(list(cores[[i]]), settings, list(seed = i)))
      NULL
    }, mc.cores = 8L, mc.preschedule = FALSE))[["elapsed"]]
}

same <- c(vapply(fits, function(f) identical(lapply(f, `[`, parts),
                                             lapply(fits[[1]], `[`, parts)),
                 logical(1)), NA)
best <- apply(seconds, 2, min)
workers <- c(vapply(plans, `[[`, double(1), "workers"), 8)
table <- data.frame(plan = c(names(plans), "forked processes, no framework"),
                    workers = workers, seconds = round(best, 1),
                    cores_per_minute = round(32 / best * 60, 1),
                    speed_up = round(best[1] / best, 2),
                    per_worker = round(best[1] / best / workers, 2),
                    identical = same)
print(table, row.names = FALSE)
cat("\nseconds of every round:\n")
print(round(stats::setNames(as.data.frame(seconds), table$plan), 1),
      row.names = FALSE)
if (!all(same, na.rm = TRUE)) quit(status = 1)
