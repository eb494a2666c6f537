# Accumulation rates next to dated depths and in mid-interval, and the
# coverage of the predicted ages, on cores simulated with a steady rate.
#
#   Rscript bench/accumulation.R [cores] [shape] [library] [model] [workers]
#
# `model` is the default sampler's accumulation model ("tweedie", the
# default, or "gamma"); `library` "-" for the installed package; the cores
# are fitted `workers` at a time (forked; 1 by default).
#
# Each core: 5 to 30 dates, 2 to 8 cm apart (whole centimetres), a mean
# rate of 20 yr/cm, its 1-cm slices of gamma shape `shape` (100 by
# default, a steady rate; simulate_core()'s default is 1.5), fitted by the default sampler
# at its defaults and predicted every 0.5 cm. For every interval between
# two dated depths, the two 0.5-cm steps next to its dated depths and the
# two either side of its middle; the mean rate of each kind over the
# records, pooled over the intervals of every core. The coverage of the
# central 95% intervals at the dated depths and at the middle and quarter
# depths of the intervals, against the core's true ages, and their mean
# widths (years). Each fit of the Tweedie model is also
# predicted as run_predict() draws the curves (the fit read as one of the
# classic sampler), from the first dated depth down, for the figures of
# before.
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args) >= 1) as.integer(args[[1]]) else 24L
shape <- if (length(args) >= 2) as.numeric(args[[2]]) else 100
if (length(args) >= 3 && args[[3]] != "-") .libPaths(c(args[[3]], .libPaths()))
model_name <- if (length(args) >= 4) args[[4]] else "tweedie"
workers <- if (length(args) >= 5) as.integer(args[[5]]) else 1L
suppressPackageStartupMessages(library(sedalith))

rate <- 20

# The true age at any depth, drawn as simulate_core() draws it.
true_ages <- function(seed, bottom, at) {
  set.seed(seed)
  slices <- ceiling(bottom)
  years <- stats::rgamma(slices, shape = shape, rate = shape / rate)
  stats::approx(0:slices, c(0, cumsum(years)), xout = at)$y
}

one_core <- function(i) {
  set.seed(1000 + i)
  n <- sample(5:30, 1)
  depth <- cumsum(sample(2:8, n, replace = TRUE))
  seed <- 2000 + i
  core <- simulate_core(n, depth = depth, accumulation_rate = rate,
                        shape = shape, seed = seed)
  stopifnot(isTRUE(all.equal(true_ages(seed, max(depth), depth),
                             core$true_age)))
  # A top date drawn younger than 1950 has no place on IntCal20.
  if (any(core$age < 0)) return(NULL)
  fit <- fit_chronology(core[c("id", "age", "error", "depth")], seed = i,
                        check = FALSE, accumulation_model = model_name)
  grid <- seq(min(depth), max(depth), by = 0.5)
  lower <- depth[-n]
  upper <- depth[-1]
  middle <- (lower + upper) / 2
  next_steps <- c(lower, upper - 0.5)
  mid_steps <- c(middle - 0.5, middle)
  checked <- sort(unique(c(depth, middle, (3 * lower + upper) / 4,
                           (lower + 3 * upper) / 4)))
  checked <- checked[checked %in% grid]
  between <- !(checked %in% depth)
  truth <- true_ages(seed, max(depth), checked)
  measure <- function(fit) {
    p <- predict(fit, depths = grid, seed = i)
    a <- p$ages
    steps <- (a[, -1] - a[, -ncol(a)]) / 0.5
    top <- grid[-length(grid)]
    column <- match(checked, grid)
    lo <- apply(a[, column], 2, stats::quantile, 0.025)
    hi <- apply(a[, column], 2, stats::quantile, 0.975)
    inside <- lo <= truth & truth <= hi
    c(next_rate = mean(steps[, match(next_steps, top)]),
      mid_rate = mean(steps[, match(mid_steps, top)]),
      next_count = length(next_steps), mid_count = length(mid_steps),
      cover_dated = sum(inside[!between]), dated = sum(!between),
      cover_between = sum(inside[between]), between = sum(between),
      width_dated = sum((hi - lo)[!between]),
      width_between = sum((hi - lo)[between]))
  }
  model <- measure(fit)
  classic <- fit
  classic$settings$sampler <- "classic"
  before <- if (model_name == "tweedie") measure(classic) else model * NA
  c(n = n, model = model, before = before)
}

started <- Sys.time()
out <- parallel::mclapply(seq_len(cores), one_core, mc.cores = workers,
                          mc.preschedule = FALSE)
failed <- vapply(out, inherits, logical(1), "try-error")
if (any(failed)) {
  stop(sprintf("core %d: %s", which(failed)[1],
               conditionMessage(attr(out[[which(failed)[1]]], "condition"))))
}
skipped <- sum(vapply(out, is.null, logical(1)))
rows <- do.call(rbind, out)
elapsed <- as.numeric(difftime(Sys.time(), started, units = "mins"))

summarise <- function(prefix) {
  col <- function(name) rows[, paste0(prefix, ".", name)]
  # Each core's mean rates weigh its steps: pool by step counts.
  next_rate <- sum(col("next_rate") * col("next_count")) / sum(col("next_count"))
  mid_rate <- sum(col("mid_rate") * col("mid_count")) / sum(col("mid_count"))
  c(next_rate = next_rate, mid_rate = mid_rate,
    excess = 100 * (next_rate / mid_rate - 1),
    cover_dated = sum(col("cover_dated")) / sum(col("dated")),
    cover_between = sum(col("cover_between")) / sum(col("between")),
    width_dated = sum(col("width_dated")) / sum(col("dated")),
    width_between = sum(col("width_between")) / sum(col("between")))
}
table <- rbind(model = summarise("model"), before = summarise("before"))
cat(sprintf("%s model: %d cores of shape %g, %d to %d dates (%d intervals), %.1f min\n",
            model_name, nrow(rows), shape, min(rows[, "n"]), max(rows[, "n"]),
            sum(rows[, "n"] - 1), elapsed))
if (skipped) {
  cat(sprintf("(%d core%s left out: a radiocarbon age below 0)\n", skipped,
              if (skipped == 1) "" else "s"))
}
cat("rates in yr/cm; excess of the steps next to a dated depth over mid-interval, %\n")
print(round(if (model_name == "tweedie") table else table["model", , drop = FALSE], 3))
# Per core, the excess of the model's curves.
excess <- 100 * (rows[, "model.next_rate"] / rows[, "model.mid_rate"] - 1)
cat(sprintf("per core, model's excess: median %.1f%%, range %.1f%% to %.1f%%\n",
            stats::median(excess), min(excess), max(excess)))
