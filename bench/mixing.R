# How well the chronology samplers mix, per second of computing, against
# rbacon at its defaults, on six cores:
#   MSB2K       the 37 dates of MSB2K with its replicates combined
#               (inst/extdata/MSB2K_combined_untied_dets.txt);
#   RLGH3       the 20 radiocarbon dates of RLGH3 (its calendar surface
#               age dropped);
#   simulated30 30 dates from sedalith::simulate_core() (the process the
#               model assumes), true ages known;
#   smooth60    60 dates from a smoothly varying, sine-modulated
#               accumulation rate (a process the model does not assume),
#               radiocarbon ages drawn through IntCal20, true ages known;
#   conflict16  8 depths 10 cm apart, each with two dates that disagree:
#               a "macrofossil" date from simulate_core() (seed 22, errors
#               100 years) and a "bulk" date 4000 radiocarbon years older
#               (reworked old carbon), as on lake cores whose bulk and
#               macrofossil dates disagree. Either series may be the
#               outliers: the posterior holds two readings, every age of
#               the core thousands of years apart between them;
#   simulated150 150 dates from simulate_core() every 5 cm, true ages known.
#
#   Rscript bench/mixing.R [--systems adaptive,classic,bacon] [--repeats 3]
#       [--cores MSB2K,RLGH3,...] [--quick] [--lib PATH] [--bacon-lib PATH]
#       [--bacon-suggest] [--iterations N] [--out FILE.md]
#
# Systems: sedalith's fit_chronology(dates, sampler = s, seed = r) with
# its default settings otherwise (or `iterations = N` with
# `--iterations N`: a fixed run instead of the default, which runs until
# the checks pass), for s = "adaptive" and "classic" (a
# sedalith without the `sampler` argument runs the classic sampler only;
# "adaptive" is then left out with a message), and rbacon's Bacon() at
# its defaults (`--bacon-lib` says where rbacon is installed; it is left
# out with a message when it is missing). Each run is one process on one
# processor core: no future plan is set, so several chains of a fit run
# one after the other.
#
# Per repeat, per core, the systems take turns (their order rotates from
# one core and repeat to the next), each timed on fit + ages at the dated
# depths and at up to ten depths between them. From the draws (chains
# kept apart where there are several; rbacon's output is one chain) come
# the rank-normalised split R-hat and the bulk and tail effective sample
# sizes of posterior (Vehtari et al. 2021), the share of unchanged
# consecutive records and, on the simulated cores, the coverage and width
# of the 95 % intervals of the true ages. For sedalith's samplers also the
# dispersion's, and the outlier indicators held by chains: the dates whose
# indicator (either kind) is 0 in every record of some chains and 1 in
# every record of the others (so that the pooled probability is only a
# share of chains), and the largest spread of a date's outlier probability
# between chains. The tables (medians over the
# repeats) are printed and, with `--out`, written as markdown, with the
# figures of every run beside them (`--out` with .csv for .md).
#
# `--quick` makes one repeat (about 2 minutes with classic and rbacon);
# the default of three repeats takes about 6.5 minutes with those two,
# three quarters of it rbacon's, plus the adaptive sampler's own time.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default = NULL) {
  at <- match(name, args)
  if (is.na(at)) return(default)
  if (at == length(args) || startsWith(args[[at + 1L]], "--")) {
    stop(sprintf("%s needs a value.", name), call. = FALSE)
  }
  args[[at + 1L]]
}
known <- c("--systems", "--repeats", "--cores", "--quick", "--lib", "--bacon-lib",
           "--bacon-suggest", "--iterations", "--out")
flags <- grep("^--", args, value = TRUE)
if (length(setdiff(flags, known))) {
  stop(sprintf("Unknown option %s; the options are %s.",
               paste(setdiff(flags, known), collapse = ", "),
               paste(known, collapse = ", ")), call. = FALSE)
}
quick <- "--quick" %in% args
repeats <- as.integer(option("--repeats", if (quick) "1" else "3"))
if (is.na(repeats) || repeats < 1L) stop("--repeats must be 1 or more.", call. = FALSE)
systems <- strsplit(option("--systems", "adaptive,classic,bacon"), ",")[[1]]
if (!length(systems) || !all(systems %in% c("adaptive", "classic", "bacon"))) {
  stop("--systems must list some of adaptive, classic and bacon, comma-separated.",
       call. = FALSE)
}
lib <- option("--lib")
bacon_lib <- option("--bacon-lib")
bacon_suggest <- "--bacon-suggest" %in% args
out <- option("--out")
iterations <- option("--iterations")
if (!is.null(iterations)) {
  iterations <- as.integer(iterations)
  if (is.na(iterations) || iterations < 1L) {
    stop("--iterations must be a whole number of iterations, 1 or more.", call. = FALSE)
  }
}
.libPaths(c(lib, bacon_lib, .libPaths()))

Sys.unsetenv("R_FUTURE_PLAN")
options(future.plan = NULL)
suppressPackageStartupMessages(library(sedalith))
# run_bacon(): rbacon on a core, beside this script.
source(file.path(dirname(normalizePath(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE)))), "rbacon.R"))
if (!requireNamespace("posterior", quietly = TRUE)) {
  stop("The diagnostics need the package posterior.", call. = FALSE)
}
has_sampler <- "sampler" %in% names(formals(sedalith::fit_chronology))
if ("adaptive" %in% systems && !has_sampler) {
  message("This sedalith's fit_chronology() has no `sampler` argument: ",
          "only the classic sampler runs, \"adaptive\" is left out.")
  systems <- setdiff(systems, "adaptive")
}
if ("bacon" %in% systems && !requireNamespace("rbacon", quietly = TRUE)) {
  message("rbacon is not installed", if (!is.null(bacon_lib)) paste(" in", bacon_lib),
          ": it is left out (install it with install.packages(\"rbacon\", ",
          "lib = PATH) and give --bacon-lib PATH).")
  systems <- setdiff(systems, "bacon")
}
if (!length(systems)) stop("No system left to run.", call. = FALSE)

# ---------------------------------------------------------------------------
# A core of known ages from a process the model does not assume: the
# accumulation time (yr/cm) varies smoothly with depth, as
# rate * (1 + amplitude * sin(2 pi z / period)), and the age of a depth is
# its integral from the top (in closed form). The radiocarbon age of a date
# is drawn around IntCal20 at the true age, with the curve's error and the
# date's own (drawn between 25 and 60 years) combined, rounded to the year.
smooth_core_age <- function(depth, rate, amplitude, period, top_age) {
  top_age + rate * depth -
    rate * amplitude * period / (2 * pi) * (cos(2 * pi * depth / period) - 1)
}

smooth_core <- function(n = 60, spacing = 5, rate = 20, amplitude = 0.7,
                        period = 100, top_age = 100, seed = 60) {
  curve <- utils::read.table(system.file("extdata", "intcal20.14C",
                                         package = "sedalith"))
  age_at <- function(depth) {
    smooth_core_age(depth, rate, amplitude, period, top_age)
  }
  depth <- spacing * seq_len(n) - spacing / 2
  true_age <- age_at(depth)
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  set.seed(seed)
  error <- round(stats::runif(n, 25, 60))
  mu <- stats::approx(curve[[1]], curve[[2]], xout = true_age)$y
  sd <- stats::approx(curve[[1]], curve[[3]], xout = true_age)$y
  age <- round(stats::rnorm(n, mu, sqrt(sd^2 + error^2)))
  if (is.null(old)) rm(".Random.seed", envir = globalenv())
  else assign(".Random.seed", old, globalenv())
  list(dates = data.frame(id = sprintf("M-%d", seq_len(n)), age = age,
                          error = error, depth = depth, stringsAsFactors = FALSE),
       true_age = true_age, age_at = age_at)
}

# Up to ten depths between the dated ones: the midpoints of evenly spread
# intervals.
between_depths <- function(depth) {
  gaps <- length(depth) - 1L
  at <- unique(round(seq(1, gaps, length.out = min(10L, gaps))))
  (depth[at] + depth[at + 1L]) / 2
}

# ---------------------------------------------------------------------------
# The cores: dates (id, age, error, depth), the depths between them, and
# for the simulated ones the true ages at both.
extdata <- function(file) system.file("extdata", file, package = "sedalith")
make_cores <- function() {
  msb <- utils::read.table(extdata("MSB2K_combined_untied_dets.txt"), header = TRUE)
  rlg <- utils::read.csv(extdata("RLGH3.csv"), strip.white = TRUE)
  rlg <- rlg[rlg$cc == 1, ]
  real <- function(table) {
    dates <- data.frame(id = as.character(table$labID), age = table$age,
                        error = table$error, depth = table$depth,
                        stringsAsFactors = FALSE)
    list(dates = dates, between = between_depths(dates$depth))
  }
  # simulate_core() is asked for the dated and the between depths at once,
  # so that the truth between dates comes from the same simulated core;
  # only the rows at the dated depths are dates.
  simulated_every_5cm <- function(n, seed) {
    dated <- 5 * seq_len(n)
    between <- between_depths(dated)
    all <- simulate_core(length(dated) + length(between),
                         depth = sort(c(dated, between)), seed = seed)
    list(dates = all[all$depth %in% dated, 1:4], between = between,
         true_dated = all$true_age[all$depth %in% dated],
         true_between = all$true_age[match(between, all$depth)])
  }
  simulated <- simulated_every_5cm(30, seed = 30)
  smooth <- smooth_core()
  between <- between_depths(smooth$dates$depth)
  smooth60 <- list(dates = smooth$dates, between = between,
                   true_dated = smooth$true_age,
                   true_between = smooth$age_at(between))
  dated <- seq(10, 80, by = 10)
  macro <- simulate_core(length(dated), depth = dated, seed = 22)[, 1:4]
  macro$error <- 100
  bulk <- transform(macro, id = paste0(id, "-bulk"), age = age + 4000)
  paired <- rbind(macro, bulk)
  paired <- paired[order(paired$depth), ]
  rownames(paired) <- NULL
  conflict16 <- list(dates = paired, between = between_depths(dated))
  simulated150 <- simulated_every_5cm(150, seed = 150)
  list(MSB2K = real(msb), RLGH3 = real(rlg), simulated30 = simulated,
       smooth60 = smooth60, conflict16 = conflict16,
       simulated150 = simulated150)
}

# ---------------------------------------------------------------------------
# Runs. Each returns the seconds of fit + ages, and the draws as arrays of
# iterations x chains: `dated` and `between` (one per depth) and `rate`.
run_sedalith <- function(core, sampler, seed) {
  arguments <- list(core$dates, seed = seed)
  if (has_sampler) arguments$sampler <- sampler
  if (!is.null(iterations)) arguments$iterations <- iterations
  depths <- c(unique(core$dates$depth), core$between)
  start <- proc.time()
  fit <- do.call(fit_chronology, arguments)
  fitted <- proc.time()
  prediction <- predict(fit, depths = depths, seed = seed)
  end <- proc.time()
  chains <- if (is.null(fit$chains)) 1L else length(fit$chains)
  per_chain <- function(x) matrix(x, ncol = chains)
  ages <- prediction$ages[, match(depths, prediction$depths), drop = FALSE]
  n <- length(unique(core$dates$depth))
  # Per date and chain, the share of records in which it is an outlier.
  outliers <- if (!is.null(fit$chains) && !is.null(fit$chains[[1]]$outlier1)) {
    vapply(fit$chains, function(chain) {
      colMeans(pmax(chain$outlier1, chain$outlier2))
    }, double(nrow(core$dates)))
  }
  list(seconds = (end - start)[["elapsed"]],
       cpu = sum((end - start)[c("user.self", "sys.self")]),
       fit_seconds = (fitted - start)[["elapsed"]],
       dated = lapply(seq_len(n), function(j) per_chain(ages[, j])),
       between = lapply(n + seq_along(core$between),
                        function(j) per_chain(ages[, j])),
       rate = per_chain(fit$accumulation_rate),
       dispersion = if (!is.null(fit$dispersion)) per_chain(fit$dispersion),
       outliers = outliers,
       settings = sprintf("%d chain%s%s%s", chains, if (chains > 1L) "s" else "",
                          if (is.null(fit$settings$iterations)) ""
                          else sprintf(" of %d iterations",
                                       as.integer(max(fit$settings$iterations))),
                          if (is.null(fit$settings$stopped)) ""
                          else paste0(", ", fit$settings$stopped)))
}

run_system <- function(system, core, seed) {
  if (system == "bacon") run_bacon(core, seed, suggest = bacon_suggest) else run_sedalith(core, system, seed)
}

# ---------------------------------------------------------------------------
# Diagnostics of one run. A variable that never moves gets bulk and tail
# ESS 1 and R-hat Inf (posterior gives NA for a constant).
ess_or_1 <- function(value) if (is.na(value)) 1 else value
diagnose_draws <- function(x) {
  c(bulk = ess_or_1(posterior::ess_bulk(x)), tail = ess_or_1(posterior::ess_tail(x)),
    rhat = { r <- posterior::rhat(x); if (is.na(r)) Inf else r })
}
unchanged_share <- function(x) max(apply(x, 2L, function(chain) mean(diff(chain) == 0)))
coverage <- function(draws, truth) {
  bounds <- vapply(draws, function(x) stats::quantile(x, c(0.025, 0.975), names = FALSE),
                   double(2))
  c(coverage = mean(truth >= bounds[1, ] & truth <= bounds[2, ]),
    width = mean(bounds[2, ] - bounds[1, ]))
}

# Dates whose outlier indicator each chain holds at 0 or 1 throughout while
# their pooled probability lies between 0.02 and 0.98.
held_outliers <- function(p) {
  if (is.null(p) || ncol(p) < 2L) return(NA_real_)
  pooled <- rowMeans(p)
  sum(apply(p == 0 | p == 1, 1L, all) & pooled > 0.02 & pooled < 0.98)
}

summarise_run <- function(run, core) {
  dated <- vapply(run$dated, diagnose_draws, double(3))
  between <- vapply(run$between, diagnose_draws, double(3))
  rate <- diagnose_draws(run$rate)
  dispersion <- if (is.null(run$dispersion)) c(bulk = NA, tail = NA, rhat = NA)
                else diagnose_draws(run$dispersion)
  row <- data.frame(
    seconds = run$seconds, cpu_per_second = run$cpu / run$seconds,
    fit_seconds = run$fit_seconds,
    kept = length(run$dated[[1]]), chains = ncol(run$dated[[1]]),
    ess_dated = min(dated["bulk", ]),
    worst_depth = unique(core$dates$depth)[which.min(dated["bulk", ])],
    tail_ess_dated = min(dated["tail", ]),
    ess_between = min(between["bulk", ]), tail_ess_between = min(between["tail", ]),
    ess_rate = rate[["bulk"]],
    ess_dispersion = dispersion[["bulk"]],
    rhat = max(dated["rhat", ], between["rhat", ], rate[["rhat"]],
               dispersion[["rhat"]], na.rm = TRUE),
    held_outliers = held_outliers(run$outliers),
    outlier_spread = if (is.null(run$outliers)) NA_real_
                     else max(apply(run$outliers, 1L, function(x) diff(range(x)))),
    unchanged = max(vapply(run$dated, unchanged_share, double(1))),
    settings = run$settings, stringsAsFactors = FALSE)
  row$ess_s_dated <- row$ess_dated / row$seconds
  row$ess_s_between <- row$ess_between / row$seconds
  row$ess_s_rate <- row$ess_rate / row$seconds
  if (!is.null(core$true_dated)) {
    d <- coverage(run$dated, core$true_dated)
    b <- coverage(run$between, core$true_between)
    row$coverage_dated <- d[["coverage"]]
    row$width_dated <- d[["width"]]
    row$coverage_between <- b[["coverage"]]
    row$width_between <- b[["width"]]
  } else {
    row[c("coverage_dated", "width_dated", "coverage_between", "width_between")] <- NA_real_
  }
  row
}

# ---------------------------------------------------------------------------
cores <- make_cores()
chosen <- option("--cores")
if (!is.null(chosen)) {
  chosen <- strsplit(chosen, ",")[[1]]
  if (!length(chosen) || !all(chosen %in% names(cores))) {
    stop(sprintf("--cores must list some of %s, comma-separated.",
                 paste(names(cores), collapse = ", ")), call. = FALSE)
  }
  cores <- cores[chosen]
}
cat(sprintf("sedalith %s (%s), systems %s, %d repeat%s, cores: %s\n",
            utils::packageVersion("sedalith"),
            if (has_sampler) "with `sampler`" else "classic sampler only",
            paste(systems, collapse = ", "), repeats, if (repeats > 1) "s" else "",
            paste(sprintf("%s (%d dates)", names(cores),
                          vapply(cores, function(k) nrow(k$dates), 1L)),
                  collapse = ", ")))
if ("bacon" %in% systems) {
  cat(sprintf("rbacon %s from %s\n", utils::packageVersion("rbacon"),
              dirname(find.package("rbacon"))))
}

rows <- list()
started <- proc.time()[["elapsed"]]
for (r in seq_len(repeats)) {
  for (k in seq_along(cores)) {
    # The order of the systems turns by one from core to core and from
    # repeat to repeat, so that none always runs first or after another.
    order <- systems[(seq_along(systems) + r + k - 3L) %% length(systems) + 1L]
    for (system in order) {
      row <- tryCatch({
        run <- run_system(system, cores[[k]], seed = r)
        summarise_run(run, cores[[k]])
      }, error = function(e) {
        message(sprintf("%s on %s, repeat %d failed: %s", system, names(cores)[k],
                        r, conditionMessage(e)))
        NULL
      })
      if (is.null(row)) next
      rows[[length(rows) + 1L]] <- cbind(core = names(cores)[k], system = system,
                                         repeat_ = r, row, stringsAsFactors = FALSE)
      cat(sprintf("[%5.0f s] repeat %d, %-12s %-8s %6.1f s, min ESS %7.1f dated, %7.1f between, %7.1f rate, %7.1f dispersion, R-hat %.3f\n",
                  proc.time()[["elapsed"]] - started, r, names(cores)[k], system,
                  row$seconds, row$ess_dated, row$ess_between, row$ess_rate,
                  row$ess_dispersion, row$rhat))
    }
  }
}
runs <- do.call(rbind, rows)
names(runs)[names(runs) == "repeat_"] <- "repeat"
if (any(runs$cpu_per_second > 1.2)) {
  message("Some runs used more than one processor core (CPU time / elapsed ",
          "up to ", round(max(runs$cpu_per_second), 2), ").")
}

# ---------------------------------------------------------------------------
# Tables: medians over the repeats (coverage and width: means).
system_names <- c(adaptive = "sedalith adaptive", classic = "sedalith classic",
                  bacon = "rbacon")
medians <- do.call(rbind, lapply(split(runs, list(runs$system, runs$core), drop = TRUE),
  function(x) {
    numbers <- c("seconds", "kept", "ess_dated", "tail_ess_dated", "ess_between",
                 "ess_rate", "ess_dispersion", "ess_s_dated", "ess_s_between",
                 "ess_s_rate", "rhat", "unchanged", "held_outliers",
                 "outlier_spread")
    means <- c("coverage_dated", "width_dated", "coverage_between", "width_between")
    cbind(x[1, c("core", "system")], repeats = nrow(x),
          as.data.frame(lapply(x[numbers], stats::median)),
          as.data.frame(lapply(x[means], mean)),
          ess_s_dated_range = sprintf("%.3g-%.3g", min(x$ess_s_dated), max(x$ess_s_dated)),
          worst_depth = paste(unique(x$worst_depth), collapse = ", "),
          settings = paste(unique(x$settings), collapse = "; "),
          stringsAsFactors = FALSE)
  }))
medians <- medians[order(match(medians$core, names(cores)),
                         match(medians$system, names(system_names))), ]

# The first two columns name the row, the others are figures.
markdown <- function(table) {
  cells <- as.matrix(format(table, trim = TRUE))
  cells[is.na(table) | cells == "NA"] <- ""
  c(paste0("| ", paste(names(table), collapse = " | "), " |"),
    paste0("|", paste(ifelse(seq_along(table) <= 2L, "---", "---:"),
                      collapse = "|"), "|"),
    apply(cells, 1L, function(row) paste0("| ", paste(row, collapse = " | "), " |")))
}
figure <- function(x, digits = 3) {
  vapply(x, function(v) if (is.na(v)) NA_character_ else
    format(signif(v, digits), scientific = FALSE, drop0trailing = TRUE,
           big.mark = ""), "")
}
percent <- function(x) ifelse(is.na(x), NA, sprintf("%.1f %%", 100 * x))

main <- data.frame(
  core = medians$core, system = unname(system_names[medians$system]),
  `s` = figure(medians$seconds), kept = medians$kept,
  `min ESS dated` = figure(medians$ess_dated),
  `at (cm)` = medians$worst_depth,
  `min tail ESS dated` = figure(medians$tail_ess_dated),
  `min ESS between` = figure(medians$ess_between),
  `ESS rate` = figure(medians$ess_rate),
  `ESS/s dated` = figure(medians$ess_s_dated),
  `range` = medians$ess_s_dated_range,
  `ESS/s between` = figure(medians$ess_s_between),
  `ESS/s rate` = figure(medians$ess_s_rate),
  `ESS dispersion` = figure(medians$ess_dispersion),
  `max R-hat` = figure(medians$rhat, 3),
  unchanged = percent(medians$unchanged),
  `held outliers` = figure(medians$held_outliers),
  `outlier spread` = figure(medians$outlier_spread, 2),
  check.names = FALSE, stringsAsFactors = FALSE)
simulated <- medians[!is.na(medians$coverage_dated), ]
truth <- data.frame(
  core = simulated$core, system = unname(system_names[simulated$system]),
  `coverage dated` = percent(simulated$coverage_dated),
  `width dated (yr)` = figure(simulated$width_dated),
  `coverage between` = percent(simulated$coverage_between),
  `width between (yr)` = figure(simulated$width_between),
  check.names = FALSE, stringsAsFactors = FALSE)
ratio_rows <- list()
if ("bacon" %in% systems) {
  for (core in names(cores)) {
    peer <- medians[medians$core == core & medians$system == "bacon", ]
    for (s in intersect(c("adaptive", "classic"), systems)) {
      own <- medians[medians$core == core & medians$system == s, ]
      if (!nrow(own) || !nrow(peer)) next
      ratio_rows[[length(ratio_rows) + 1L]] <- data.frame(
        core = core, ratio = sprintf("%s / rbacon", s),
        `ESS/s dated` = figure(own$ess_s_dated / peer$ess_s_dated),
        `ESS/s between` = figure(own$ess_s_between / peer$ess_s_between),
        `ESS/s rate` = figure(own$ess_s_rate / peer$ess_s_rate),
        seconds = figure(own$seconds / peer$seconds),
        check.names = FALSE, stringsAsFactors = FALSE)
    }
  }
}
ratios <- do.call(rbind, ratio_rows)
settings <- unique(medians[c("system", "core", "settings")])

report <- c(
  sprintf("Medians over %d repeat%s (%s).", repeats, if (repeats > 1) "s" else "",
          format(Sys.time(), "%Y-%m-%d")),
  "", markdown(main), "",
  if (nrow(truth)) c("Simulated cores, true ages within the 95 % intervals (means over the repeats):",
                     "", markdown(truth), ""),
  if (!is.null(ratios)) c("Ratios of the medians:", "", markdown(ratios), ""),
  "Settings:", "",
  sprintf("- %s on %s: %s", unname(system_names[settings$system]), settings$core,
          settings$settings))
cat("\n", report, sep = "\n")
cat(sprintf("\n%.0f s in all.\n", proc.time()[["elapsed"]] - started))
if (!is.null(out)) {
  writeLines(report, out)
  utils::write.csv(runs, sub("(\\.md)?$", ".csv", out), row.names = FALSE)
}
