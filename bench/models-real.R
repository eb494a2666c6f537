# The default sampler's two accumulation models ("tweedie", the default,
# and "gamma") on the example cores MSB2K and RLGH3, and on a simulated
# core with two close conflicting dates.
#
#   Rscript bench/models-real.R [library] [workers] [fit arguments]
#
# `library` "-" for the installed package; the fits run `workers` at a time
# (forked; 1 by default). Per core and model, from the default fit (seed 1)
# predicted every 1 cm over the dated range (seed 1):
# - the printed accumulation rate (median and 95% interval) and the rate
#   from the top date to the base (the difference of the median ages over
#   the depth span);
# - the mean width of the 95% intervals at the dated depths and at the
#   depths halfway between neighbouring dated depths;
# - the iterations the run took until converged (per chain) and the
#   posterior median CV of the age over 1 cm and over 10 cm;
# - the median over the 1-cm steps of their median rate, and the mean over
#   them of their mean rate, for the steps that hold a dated depth
#   (strictly inside) and for the others;
# - the mean rate of the intervals between neighbouring dated depths (the
#   fit's own ages), by their thickness: at most 1 cm, 1-3 cm, over 3 cm.
# The conflicting pair: simulate_core(20, depth = seq(5, 100, 5), seed = 4)
# with a date added 1.5 cm below the one at 50 cm, 700 radiocarbon years
# older; the median age difference over those 1.5 cm and the posterior
# outlier probabilities (of both kinds) of each of the two dates.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1 && args[[1]] != "-") .libPaths(c(args[[1]], .libPaths()))
workers <- if (length(args) >= 2) as.integer(args[[2]]) else 1L
suppressPackageStartupMessages(library(sedalith))
# More arguments of every fit: an R expression giving a named list, such
# as 'list(dispersion_prior = dispersion_prior(cv = 1))'.
fit_args <- if (length(args) >= 3) eval(parse(text = args[[3]])) else list()

models <- c("tweedie", "gamma")

measure_core <- function(name, model) {
  dates <- utils::read.csv(system.file("extdata", paste0(name, ".csv"),
                                       package = "sedalith"))
  started <- Sys.time()
  fit <- do.call(fit_chronology, c(list(dates, seed = 1, check = FALSE,
                                      accumulation_model = model), fit_args))
  seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  s <- summary(fit)
  p <- attr(s, "parameters")
  span <- (max(s$median) - min(s$median)) / diff(range(s$depth))
  depth <- sort(unique(fit$dates$depth))
  middle <- (depth[-1] + depth[-length(depth)]) / 2
  grid <- seq(floor(min(depth)), ceiling(max(depth)), by = 1)
  at <- sort(unique(c(grid, depth, middle)))
  pred <- predict(fit, depths = at, seed = 1)
  a <- pred$ages
  width <- function(z) {
    k <- match(z, at)
    mean(apply(a[, k, drop = FALSE], 2, stats::quantile, 0.975) -
           apply(a[, k, drop = FALSE], 2, stats::quantile, 0.025))
  }
  g <- match(grid, at)
  steps <- a[, g[-1], drop = FALSE] - a[, g[-length(g)], drop = FALSE]
  step_median <- apply(steps, 2, stats::median)
  step_mean <- colMeans(steps)
  v <- attr(p, "variability")
  top <- grid[-length(grid)]
  holding <- vapply(top, function(z) any(depth > z & depth < z + 1), logical(1))
  nodes <- fit$ages[, !duplicated(fit$dates$depth), drop = FALSE]
  nodes <- nodes[, order(unique(fit$dates$depth)), drop = FALSE]
  h <- diff(depth)
  rate <- colMeans((nodes[, -1, drop = FALSE] - nodes[, -ncol(nodes), drop = FALSE])) / h
  class <- cut(h, c(0, 1, 3, Inf), labels = c("<=1", "1-3", ">3"))
  by_class <- tapply(rate, class, mean)
  data.frame(core = name, model = model, seconds = round(seconds, 1),
             iterations = fit$settings$iterations,
             cv_1 = signif(v$median[1], 2), cv_10 = signif(v$median[2], 2),
             printed = sprintf("%.1f (%.1f-%.1f)", p$median[1], p$lower[1],
                               p$upper[1]),
             span_rate = round(span, 1),
             width_dated = round(width(depth)), width_mid = round(width(middle)),
             step_with_date = round(stats::median(step_median[holding]), 1),
             step_other = round(stats::median(step_median[!holding]), 1),
             mean_with_date = round(mean(step_mean[holding]), 1),
             mean_other = round(mean(step_mean[!holding]), 1),
             rate_1cm = round(by_class[["<=1"]], 1),
             rate_1_3 = round(by_class[["1-3"]], 1),
             rate_over3 = round(by_class[[">3"]], 1))
}

measure_pair <- function(model) {
  core <- simulate_core(20, depth = seq(5, 100, 5), seed = 4)
  k <- which(core$depth == 50)
  extra <- core[k, ]
  extra$id <- "X-1"
  extra$depth <- 51.5
  extra$age <- extra$age + 700
  core <- rbind(core, extra)
  core <- core[order(core$depth), c("id", "age", "error", "depth")]
  fit <- do.call(fit_chronology, c(list(core, seed = 1, check = FALSE,
                                      accumulation_model = model), fit_args))
  s <- summary(fit)
  i <- match(c(core$id[core$depth == 50], "X-1"), s$id)
  difference <- fit$ages[, i[2]] - fit$ages[, i[1]]
  data.frame(model = model,
             difference_median = round(stats::median(difference)),
             difference_upper = round(stats::quantile(difference, 0.975)),
             outliers_50cm = sprintf("%.2f, %.2f", s$outlier1[i[1]], s$outlier2[i[1]]),
             outliers_51.5cm = sprintf("%.2f, %.2f", s$outlier1[i[2]], s$outlier2[i[2]]))
}

jobs <- c(lapply(c("MSB2K", "RLGH3"), function(name) {
  lapply(models, function(model) list(name = name, model = model))
}), list(lapply(models, function(model) list(name = NULL, model = model))))
jobs <- unlist(jobs, recursive = FALSE)
out <- parallel::mclapply(jobs, function(job) {
  if (is.null(job$name)) measure_pair(job$model) else
    measure_core(job$name, job$model)
}, mc.cores = workers, mc.preschedule = FALSE)
failed <- vapply(out, inherits, logical(1), "try-error")
if (any(failed)) stop(out[[which(failed)[1]]])
pairs <- vapply(jobs, function(job) is.null(job$name), logical(1))
print(do.call(rbind, out[!pairs]), row.names = FALSE)
cat("\nTwo dates 1.5 cm apart, 700 radiocarbon years apart:\n")
print(do.call(rbind, out[pairs]), row.names = FALSE)
