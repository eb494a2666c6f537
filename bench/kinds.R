# Coverage and convergence of the default sampler on simulated cores that
# mix every kind of date: a surface calendar age, a post-bomb date (NH1)
# near the top, terrestrial (IntCal20) and marine (Marine20, with a
# delta-R of 120 +- 30) radiocarbon dates, a pair of replicates at one
# depth, and a base older than 30 cal kBP. Each core's true ages come from
# a random piecewise-linear age-depth curve; its dates are drawn from the
# model's likelihood on their own curves (no outliers). Each core is fitted
# with fit_chronology() at its defaults (4 chains) and one seed.
#
#   Rscript bench/kinds.R [--cores 40] [--workers 4] [--lib PATH] [--out FILE.md]
#
# Reports the share of true dated ages inside their 95 % central intervals
# (near 0.95 for a sampler that samples the posterior of a model that
# holds), per kind and overall, the largest rank-normalised split R-hat,
# the smallest bulk and tail ESS, the largest share of unchanged
# consecutive records, and the seconds per fit.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  i <- match(paste0("--", name), args)
  if (is.na(i)) default else args[i + 1L]
}
n_cores <- as.integer(option("cores", "40"))
workers <- as.integer(option("workers", "4"))
lib <- option("lib", NA)
out <- option("out", NA)
if (!is.na(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(sedalith))

# The curve at a true age as simulate_core() reads it: linearly between
# its annual rows, and between the published points of a post-bomb zone
# before 1950.
at <- function(curve, age) unlist(sedalith:::curve_continuous(curve, age))
curves <- lapply(c(nh1 = "nh1", intcal20 = "intcal20", marine20 = "marine20"),
                 sedalith:::curve_resolve)

simulate_mixed <- function(seed) {
  set.seed(seed)
  depth <- c(0, 3, 20, 50, 80, 120, 120, 160, 200, 240, 280)
  # Ages: the surface about 2010 CE, a post-bomb layer at 3 cm, then an
  # accumulation rate that changes at two random depths, reaching 31 to
  # 40 cal kBP at 280 cm; drawn again in the rare core whose IntCal20 or
  # Marine20 dates would lie after 1950, beyond their curves.
  kind <- c("calendar", "nh1", "intcal20", "marine20", "intcal20", "intcal20",
            "intcal20", "marine20", "intcal20", "intcal20", "intcal20")
  repeat {
    knots <- sort(stats::runif(2, 30, 250))
    base <- stats::runif(1, 31000, 40000)
    share <- sort(stats::runif(2))
    truth <- stats::approx(c(0, 3, knots, 280),
                           c(-60, -stats::runif(1, 10, 30),
                             -10 + share * (base + 10), base), depth)$y
    if (all(truth[kind %in% c("intcal20", "marine20")] >= 0)) break
  }
  error <- c(3, 20, 40, 40, 50, 50, 60, 60, 80, 120, 200)
  delta_r <- ifelse(kind == "marine20", 120, 0)
  delta_r_error <- ifelse(kind == "marine20", 30, 0)
  age <- vapply(seq_along(depth), function(i) {
    if (kind[i] == "calendar") return(stats::rnorm(1, truth[i], error[i]))
    m <- at(curves[[kind[i]]], truth[i])
    offset <- stats::rnorm(1, delta_r[i], delta_r_error[i])
    round(stats::rnorm(1, m[1] + offset, sqrt(m[2]^2 + error[i]^2)))
  }, numeric(1))
  list(dates = data.frame(id = paste0("K", seq_along(depth)), age = age,
                          error = error, depth = depth, curve = kind,
                          delta_r = delta_r, delta_r_error = delta_r_error),
       truth = truth, kind = kind)
}

one_core <- function(k) {
  core <- simulate_mixed(1000 + k)
  start <- proc.time()[["elapsed"]]
  fit <- suppressMessages(fit_chronology(core$dates, seed = k, check = FALSE))
  seconds <- proc.time()[["elapsed"]] - start
  d <- as.data.frame(diagnose(fit))
  q <- apply(fit$ages, 2, stats::quantile, c(0.025, 0.975))
  inside <- core$truth >= q[1, ] & core$truth <= q[2, ]
  list(inside = inside, kind = core$kind, rhat = max(d$rhat),
       ess_bulk = min(d$ess_bulk), ess_tail = min(d$ess_tail),
       unchanged = max(d$unchanged), seconds = seconds)
}

runs <- parallel::mclapply(seq_len(n_cores), one_core, mc.cores = workers)
failed <- vapply(runs, inherits, logical(1), "try-error")
if (any(failed)) stop("fits failed: ", paste(which(failed), collapse = ", "))
inside <- unlist(lapply(runs, `[[`, "inside"))
kind <- unlist(lapply(runs, `[[`, "kind"))
# The replicates share one age: count the pair once.
kind[kind == "intcal20" & seq_along(kind) %% 11L %in% c(6L, 7L)] <- "replicates"
per_kind <- tapply(inside, kind, mean)
stat <- function(part, f) f(vapply(runs, `[[`, numeric(1), part))
lines <- c(
  sprintf("%d simulated cores of 11 dates (every kind), fit_chronology() at its defaults, %d at a time:",
          n_cores, workers),
  "",
  "| measure | value |",
  "|---|---:|",
  sprintf("| true ages inside their 95 %% intervals, all %d | %.3f |", length(inside), mean(inside)),
  sprintf("| ... calendar surface | %.3f |", per_kind[["calendar"]]),
  sprintf("| ... post-bomb (NH1) | %.3f |", per_kind[["nh1"]]),
  sprintf("| ... terrestrial (IntCal20, one of a pair apart) | %.3f |", per_kind[["intcal20"]]),
  sprintf("| ... replicates at one depth | %.3f |", per_kind[["replicates"]]),
  sprintf("| ... marine (Marine20, delta-R) | %.3f |", per_kind[["marine20"]]),
  sprintf("| largest R-hat | %.4f |", stat("rhat", max)),
  sprintf("| smallest bulk ESS | %.0f |", stat("ess_bulk", min)),
  sprintf("| smallest tail ESS | %.0f |", stat("ess_tail", min)),
  sprintf("| largest share of unchanged records | %.1f %% |", 100 * stat("unchanged", max)),
  sprintf("| seconds per fit (median) | %.1f |", stat("seconds", stats::median)))
writeLines(lines)
if (!is.na(out)) writeLines(lines, out)
