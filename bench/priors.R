# The default priors against the vague priors of earlier versions, on
# simulated cores of known ages. Each core accumulates in slices of 1 cm,
# each of a gamma number of years (mean 10 to 40 yr/cm, shape 1.5 or 5),
# and is dated at 2 to 30 depths evenly spaced over 20 to 300 cm (dates
# drawn through IntCal20 with errors of 30 to 60 years, no outliers). Each
# core is fitted twice with fit_chronology() at its defaults (4 chains,
# iterations = "auto", one seed): with the default priors, and with
# accumulation_prior("vague") and dispersion_prior("vague").
#
#   Rscript bench/priors.R [--cores 60] [--workers 6] [--lib PATH] [--out FILE.md]
#
# (--cores 0 runs the example cores only, MSB2K and RLGH3.)
#
# Reports per prior: the coverage of the 95 % central intervals of the
# ages at the dated depths, at the middle of every interval between them
# and 10 cm below the deepest date (by predict()), the median width of
# those intervals, the share of cores whose printed rate (the draws'
# accumulation_rate_core) covers the rate the core had over its dated
# range (true age at its base less at its top, over the depth span), and
# the median ratio of the printed rate's median to it.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  i <- match(paste0("--", name), args)
  if (is.na(i)) default else args[i + 1L]
}
n_cores <- as.integer(option("cores", "60"))
workers <- min(6L, as.integer(option("workers", "6")))
lib <- option("lib", NA)
out <- option("out", NA)
if (!is.na(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(sedalith))

curve <- sedalith:::curve_resolve("intcal20")
years <- sedalith:::curve_years(curve)

simulate_steady <- function(seed) {
  set.seed(seed)
  n <- sample(c(2L, 3L, 5L, 10L, 20L, 30L), 1L)
  length <- stats::runif(1, 20, 300)
  rate <- stats::runif(1, 10, 40)
  shape <- sample(c(1.5, 5), 1L)
  slices <- ceiling(length) + 15L
  age <- c(0, cumsum(stats::rgamma(slices, shape, rate = shape / rate))) +
    stats::runif(1, 0, 2000)
  truth <- function(z) stats::approx(0:slices, age, z)$y
  depth <- round(seq(2, length, length.out = n), 1)
  error <- round(stats::runif(n, 30, 60))
  t <- truth(depth)
  mu <- stats::approx(years, curve$c14, t)$y
  sd <- stats::approx(years, curve$sd, t)$y
  dates <- data.frame(id = paste0("P", seq_len(n)),
                      age = round(stats::rnorm(n, mu, sqrt(sd^2 + error^2))),
                      error = error, depth = depth)
  list(dates = dates, truth = truth, n = n)
}

one_core <- function(seed) {
  core <- simulate_steady(seed)
  d <- core$dates$depth
  mid <- if (length(d) > 1L) (d[-1] + d[-length(d)]) / 2 else numeric()
  below <- max(d) + 10
  true_rate <- if (length(d) > 1L) diff(core$truth(range(d))) / diff(range(d)) else NA
  rows <- list()
  for (prior in c("default", "vague")) {
    vague <- prior == "vague"
    t0 <- proc.time()[["elapsed"]]
    fit <- fit_chronology(core$dates, seed = seed, check = FALSE,
                          accumulation_prior = if (vague) accumulation_prior("vague"),
                          dispersion_prior = if (vague) dispersion_prior("vague"))
    seconds <- proc.time()[["elapsed"]] - t0
    s <- summary(fit)
    inside <- function(lower, upper, true) !is.na(lower) & lower <= true & true <= upper
    p <- suppressWarnings(predict(fit, depths = c(mid, below), seed = 1))
    q <- p$summary
    k <- length(mid)
    rate <- attr(s, "parameters")
    rate <- rate[rate$parameter == "accumulation_rate_core", ]
    rows[[prior]] <- data.frame(
      seed = seed, n = core$n, prior = prior,
      dated = mean(inside(s$lower, s$upper, core$truth(d))),
      dated_width = stats::median(s$upper - s$lower),
      between = if (k) mean(inside(q$lower[seq_len(k)], q$upper[seq_len(k)],
                                   core$truth(mid))) else NA,
      between_width = if (k) stats::median(q$upper[seq_len(k)] - q$lower[seq_len(k)]) else NA,
      below = inside(q$lower[k + 1L], q$upper[k + 1L], core$truth(below)),
      below_width = q$upper[k + 1L] - q$lower[k + 1L],
      rate_covered = inside(rate$lower, rate$upper, true_rate),
      rate_ratio = rate$median / true_rate,
      seconds = seconds)
  }
  do.call(rbind, rows)
}

if (n_cores > 0L) {
results <- do.call(rbind, parallel::mclapply(seq_len(n_cores), one_core,
                                             mc.cores = workers))
summarise <- function(r) {
  data.frame(cores = nrow(r), dated = mean(r$dated), between = mean(r$between, na.rm = TRUE),
             below = mean(r$below), dated_width = stats::median(r$dated_width),
             between_width = stats::median(r$between_width, na.rm = TRUE),
             below_width = stats::median(r$below_width, na.rm = TRUE),
             below_width_max = max(r$below_width, na.rm = TRUE),
             rate_covered = mean(r$rate_covered), rate_ratio = stats::median(r$rate_ratio),
             seconds = stats::median(r$seconds))
}
table <- do.call(rbind, lapply(split(results, list(results$prior, results$n < 5)), function(r) {
  cbind(prior = r$prior[1], dates = if (r$n[1] < 5) "2-3" else "5-30", summarise(r))
}))
table <- rbind(table, do.call(rbind, lapply(split(results, results$prior), function(r) {
  cbind(prior = r$prior[1], dates = "all", summarise(r))
})))
rownames(table) <- NULL
print(table, digits = 3)
if (!is.na(out)) {
  lines <- c(paste0("| ", paste(names(table), collapse = " | "), " |"),
             paste0("|", paste(rep("---", ncol(table)), collapse = "|"), "|"),
             apply(table, 1L, function(row) {
               paste0("| ", paste(vapply(row, function(x) {
                 v <- suppressWarnings(as.numeric(x))
                 if (is.na(v)) x else format(signif(v, 3))
               }, ""), collapse = " | "), " |")
             }))
  writeLines(lines, out)
}
}

# The example cores: the printed rate against (age of the base - age of
# the top date) / depth span from the medians of the ages, the model's
# parameters, and how far the median ages of the dated depths move.
real <- lapply(c("MSB2K", "RLGH3"), function(name) {
  dates <- utils::read.csv(system.file("extdata", paste0(name, ".csv"),
                                       package = "sedalith"))
  fits <- lapply(c(default = FALSE, vague = TRUE), function(vague) {
    fit_chronology(dates, seed = 1, check = FALSE,
                   accumulation_prior = if (vague) accumulation_prior("vague"),
                   dispersion_prior = if (vague) dispersion_prior("vague"))
  })
  do.call(rbind, lapply(names(fits), function(prior) {
    s <- summary(fits[[prior]])
    p <- attr(s, "parameters")
    v <- attr(p, "variability")
    span <- (max(s$median) - min(s$median)) / diff(range(s$depth))
    data.frame(core = name, prior = prior,
               rate = sprintf("%.1f (%.1f-%.1f)", p$median[1], p$lower[1], p$upper[1]),
               span_rate = round(span, 1),
               mean_m = sprintf("%.1f (%.1f-%.1f)", p$median[2], p$lower[2], p$upper[2]),
               dispersion = signif(p$median[3], 3),
               cv_1 = signif(v$median[1], 2),
               shift = round(max(abs(s$median - summary(fits$vague)$median))),
               diagnose_max_rhat = round(max(diagnose(fits[[prior]])$rhat), 3))
  }))
})
print(do.call(rbind, real), row.names = FALSE)
