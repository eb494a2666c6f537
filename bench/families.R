# Coverage, width and accumulation rates of fits on simulated cores of
# known ages, in five families:
#   steady    a steady rate: 1-cm slices of gamma years of shape 100
#             (simulate_core(shape = 100));
#   variable  1-cm slices of gamma years of shape 1.5 (simulate_core()'s
#             default, a CV of 0.82 of the years of a slice), the
#             accumulation the model assumes;
#   smooth    the mean years per cm vary smoothly with depth, as
#             rate (1 + a sin(2 pi z / period + phase)), a from 0.4 to 0.7,
#             a period of 0.5 to 1.5 times the core's length (the slices
#             gamma of shape 100 around it);
#   abrupt    the mean years per cm double or halve at a depth between 30
#             and 70 % of the dated span, no hiatus or boundary declared
#             (slices gamma of shape 100 around it);
#   outliers  a steady core (as `steady`) whose radiocarbon ages of one to
#             three dates (at most a quarter of them) are shifted by 300
#             to 3000 years, older or younger (older where younger would
#             pass 0 BP).
# Every core: 5 to 30 dates 2 to 8 cm apart (whole centimetres), a mean
# rate of 10 to 30 yr/cm, a top age of 0 to 1000 cal BP, radiocarbon
# errors of 25 to 60 years, IntCal20; core i of a family has the same
# number and depths of dates, rate, top age and errors in every family.
#
#   Rscript bench/families.R [--cores 20] [--workers 4] [--lib LIB]
#       [--out FILE.md] [--fit-args 'list(...)'] [--label NAME]
#       [--systems sedalith,rbacon] [--rbacon-cores 10] [--peers-lib LIB]
#       [--families steady,variable,smooth,abrupt,outliers]
#
# sedalith: fit_chronology(dates, seed = i, check = FALSE) at its
# defaults, with the arguments of `--fit-args` (an R expression giving a
# list, evaluated after library(sedalith), such as
# 'list(dispersion_prior = dispersion_prior(cv = 1))' or
# 'list(accumulation_model = "gamma")'), predicted every 0.5 cm over the
# dated range and at the middle and quarter depths of every interval.
# Per family:
# - coverage of the central 95 % intervals of the ages at the dated depths
#   and between them (the middle and quarter depths of every interval),
#   and their median widths (years, over the depths of all cores);
# - the share of cores whose printed rate (summary()'s
#   accumulation_rate_core) covers by its 95 % interval the true mean
#   rate, (true age of the deepest date - of the top date) / their span;
# - the mean predicted rate of the 0.5-cm steps next to a dated depth (the
#   first and last step of every interval) and of the two steps either
#   side of the middle of every interval, pooled over records and
#   intervals, and the excess of the first over the second;
# - the seconds per fit (fit_chronology() alone; median).
# rbacon (`--systems sedalith,rbacon`; CRAN, installed in a library of
# its own, `--peers-lib`): Bacon() at its defaults through run_bacon() of
# bench/rbacon.R, on the first `--rbacon-cores` cores of each family
# (rbacon is slower), at the same dated and between depths; the table
# beside it gives sedalith's figures on the same cores and the median over
# those depths of the ratio of sedalith's width to rbacon's.
# `--out FILE.md` writes the tables, and FILE.csv the figures per core.
# Each fit runs in one process on one processor core (no future plan);
# `--workers` processes (at most 4) run fits side by side.

# The scripts beside this one; script_options() reads the command line.
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE))))
source(file.path(here, "script-options.R"))
known <- c("--cores", "--workers", "--lib", "--out", "--fit-args", "--label",
           "--systems", "--rbacon-cores", "--peers-lib", "--families")
option <- script_options(known)
n_cores <- as.integer(option("--cores", "20"))
workers <- as.integer(option("--workers", "4"))
if (is.na(n_cores) || n_cores < 1L) stop("--cores must be 1 or more.", call. = FALSE)
if (is.na(workers) || workers < 1L || workers > 4L) {
  stop("--workers must be 1 to 4 (the machine is shared).", call. = FALSE)
}
out <- option("--out")
all_families <- c("steady", "variable", "smooth", "abrupt", "outliers")
families <- strsplit(option("--families", paste(all_families, collapse = ",")), ",")[[1]]
if (!length(families) || !all(families %in% all_families)) {
  stop(sprintf("--families must list some of %s, comma-separated.",
               paste(all_families, collapse = ", ")), call. = FALSE)
}
systems <- strsplit(option("--systems", "sedalith"), ",")[[1]]
if (!length(systems) || !all(systems %in% c("sedalith", "rbacon"))) {
  stop("--systems must list sedalith and/or rbacon, comma-separated.", call. = FALSE)
}
rbacon_cores <- min(n_cores, as.integer(option("--rbacon-cores", "10")))
.libPaths(c(option("--lib"), option("--peers-lib"), .libPaths()))

Sys.unsetenv("R_FUTURE_PLAN")
options(future.plan = NULL)
suppressPackageStartupMessages(library(sedalith))
fit_args <- eval(parse(text = option("--fit-args", "list()")))
if (!is.list(fit_args) || (length(fit_args) && is.null(names(fit_args))) ||
    any(names(fit_args) == "")) {
  stop("--fit-args must be an R expression giving a named list of arguments ",
       "of fit_chronology(), such as 'list(accumulation_model = \"gamma\")'.",
       call. = FALSE)
}
unknown <- setdiff(names(fit_args), names(formals(fit_chronology)))
if (length(unknown)) {
  stop(sprintf("This sedalith's fit_chronology() has no argument %s.",
               paste(unknown, collapse = ", ")), call. = FALSE)
}
label <- option("--label", if (length(fit_args)) option("--fit-args") else "default")
# run_bacon(): rbacon on a core; core_design(), between_of() and
# family_mean_at(): the cores' designs; both beside this script.
source(file.path(here, "rbacon.R"))
source(file.path(here, "family-designs.R"))
if ("rbacon" %in% systems && !requireNamespace("rbacon", quietly = TRUE)) {
  stop("rbacon is not installed: install.packages(\"rbacon\", lib = PATH) ",
       "and give --peers-lib PATH.", call. = FALSE)
}

curve <- sedalith:::curve_resolve("intcal20")

# ---------------------------------------------------------------------------
# The cores. Each is a list of `dates` (id, age, error, depth), `between`
# (the middle and quarter depths of the intervals), the true ages at both
# (`true_dated`, `true_between`), and the true mean rate over the dated
# range.
# The radiocarbon ages of true ages `t`, drawn as simulate_core() draws
# them: around the curve, its error and the dates' combined, rounded.
radiocarbon <- function(t, error) {
  at <- sedalith:::curve_continuous(curve, t)
  round(stats::rnorm(length(t), at$c14, sqrt(at$sd^2 + error^2)))
}

# A core of 1-cm slices of gamma years of shape 100 around a mean of
# years per cm given by `mean_at(z)` at the middle of each slice.
varying_core <- function(design, mean_at) {
  set.seed(design$seed)
  bottom <- max(design$depth)
  mean <- mean_at(seq_len(bottom) - 0.5)
  years <- stats::rgamma(bottom, shape = 100, rate = 100 / mean)
  boundaries <- design$top_age + c(0, cumsum(years))
  truth <- function(z) stats::approx(0:bottom, boundaries, xout = z)$y
  t <- truth(design$depth)
  list(age = radiocarbon(t, design$error), truth = truth)
}

simulate_family <- function(family, i) {
  d <- core_design(i)
  depth <- d$depth
  between <- between_of(depth)
  if (family %in% c("steady", "variable", "outliers")) {
    # One simulated core at the dated and the between depths at once, so
    # that the truth between dates is that of the same core.
    all <- sort(c(depth, between))
    errors <- rep(60, length(all))
    errors[match(depth, all)] <- d$error
    sim <- simulate_core(length(all), depth = all, accumulation_rate = d$rate,
                         shape = if (family == "variable") 1.5 else 100,
                         error = errors, top_age = d$top_age,
                         seed = d$seed)
    keep <- match(depth, all)
    age <- sim$age[keep]
    true_dated <- sim$true_age[keep]
    true_between <- sim$true_age[match(between, all)]
    if (family == "outliers") {
      set.seed(3000 + i)
      k <- min(sample(1:3, 1L), max(1L, length(depth) %/% 4L))
      which <- sample(length(depth), k)
      shift <- round(sample(c(-1, 1), k, replace = TRUE) * stats::runif(k, 300, 3000))
      # A shift younger than the curve's end at 0 BP goes older.
      shift[age[which] + shift < 0] <- abs(shift[age[which] + shift < 0])
      age[which] <- age[which] + shift
    }
  } else {
    # Drawn here, before varying_core() sets its own seed.
    mean_at <- family_mean_at(family, i, d)
    sim <- varying_core(d, mean_at)
    age <- sim$age
    true_dated <- sim$truth(depth)
    true_between <- sim$truth(between)
  }
  list(dates = data.frame(id = sprintf("F-%d", seq_along(depth)), age = age,
                          error = d$error, depth = depth, stringsAsFactors = FALSE),
       between = between, true_dated = true_dated, true_between = true_between,
       true_rate = (true_dated[length(depth)] - true_dated[1]) / diff(range(depth)))
}

# ---------------------------------------------------------------------------
# One fit of one core: per depth (dated and between) the bounds of the
# central 95 % interval and the truth; per core the rates and the seconds.
bounds_of <- function(draws) {
  vapply(draws, function(x) stats::quantile(x, c(0.025, 0.975), names = FALSE),
         double(2))
}

depth_rows <- function(family, i, system, core, lower, upper) {
  n <- nrow(core$dates)
  data.frame(family = family, core = i, system = system,
             depth = c(core$dates$depth, core$between),
             dated = rep(c(TRUE, FALSE), c(n, length(core$between))),
             lower = lower, upper = upper,
             truth = c(core$true_dated, core$true_between))
}

run_sedalith_core <- function(family, i, core) {
  depth <- core$dates$depth
  n <- length(depth)
  start <- proc.time()[["elapsed"]]
  fit <- do.call(fit_chronology, c(list(core$dates, seed = i, check = FALSE),
                                   fit_args))
  seconds <- proc.time()[["elapsed"]] - start
  grid <- seq(min(depth), max(depth), by = 0.5)
  asked <- sort(unique(c(grid, core$between)))
  p <- predict(fit, depths = asked, seed = i)
  a <- p$ages
  at <- match(c(depth, core$between), asked)
  b <- bounds_of(lapply(at, function(j) a[, j]))
  # Steps of 0.5 cm on the grid, by their upper depth.
  g <- a[, match(grid, asked)]
  steps <- (g[, -1, drop = FALSE] - g[, -ncol(g), drop = FALSE]) / 0.5
  top <- grid[-length(grid)]
  middle <- (depth[-n] + depth[-1]) / 2
  next_steps <- match(c(depth[-n], depth[-1] - 0.5), top)
  mid_steps <- match(c(middle - 0.5, middle), top)
  parameters <- attr(summary(fit), "parameters")
  rate <- parameters[parameters$parameter == "accumulation_rate_core", ]
  list(depths = depth_rows(family, i, "sedalith", core, b[1, ], b[2, ]),
       core = data.frame(family = family, core = i, system = "sedalith",
                         dates = n, seconds = seconds,
                         rate_lower = if (nrow(rate)) rate$lower else NA,
                         rate_upper = if (nrow(rate)) rate$upper else NA,
                         true_rate = core$true_rate,
                         next_rate = mean(steps[, next_steps]),
                         next_count = length(next_steps),
                         mid_rate = mean(steps[, mid_steps]),
                         mid_count = length(mid_steps)))
}

run_rbacon_core <- function(family, i, core) {
  run <- run_bacon(core, seed = i)
  b <- bounds_of(c(run$dated, run$between))
  list(depths = depth_rows(family, i, "rbacon", core, b[1, ], b[2, ]),
       core = data.frame(family = family, core = i, system = "rbacon",
                         dates = nrow(core$dates), seconds = run$fit_seconds,
                         rate_lower = NA, rate_upper = NA,
                         true_rate = core$true_rate, next_rate = NA,
                         next_count = NA, mid_rate = NA, mid_count = NA))
}

tasks <- do.call(rbind, c(
  if ("sedalith" %in% systems) list(expand.grid(family = families, core = seq_len(n_cores),
                                                 system = "sedalith", stringsAsFactors = FALSE)),
  if ("rbacon" %in% systems) list(expand.grid(family = families, core = seq_len(rbacon_cores),
                                               system = "rbacon", stringsAsFactors = FALSE))))
# rbacon's runs first: they are the longest.
tasks <- tasks[order(tasks$system != "rbacon"), ]
cat(sprintf("sedalith %s, %s; %d fits (%s), %d workers\n",
            utils::packageVersion("sedalith"), label, nrow(tasks),
            paste(sprintf("%s %d", names(table(tasks$system)), table(tasks$system)),
                  collapse = ", "), workers))
started <- proc.time()[["elapsed"]]
results <- parallel::mclapply(seq_len(nrow(tasks)), function(k) {
  task <- tasks[k, ]
  core <- simulate_family(task$family, task$core)
  tryCatch(if (task$system == "rbacon") run_rbacon_core(task$family, task$core, core)
           else run_sedalith_core(task$family, task$core, core),
           error = function(e) {
             message(sprintf("%s on %s core %d failed: %s", task$system, task$family,
                             task$core, conditionMessage(e)))
             NULL
           })
}, mc.cores = workers, mc.preschedule = FALSE)
elapsed <- proc.time()[["elapsed"]] - started
results <- results[!vapply(results, is.null, logical(1))]
depths <- do.call(rbind, lapply(results, `[[`, "depths"))
per_core <- do.call(rbind, lapply(results, `[[`, "core"))
depths$inside <- depths$lower <= depths$truth & depths$truth <= depths$upper
depths$width <- depths$upper - depths$lower

# ---------------------------------------------------------------------------
# Tables.
figure <- function(x, digits = 3) {
  vapply(x, function(v) if (is.na(v)) "" else
    format(signif(v, digits), scientific = FALSE, drop0trailing = TRUE), "")
}
markdown <- function(table, text_columns = 1L) {
  c(paste0("| ", paste(names(table), collapse = " | "), " |"),
    paste0("|", paste(ifelse(seq_along(table) <= text_columns, "---", "---:"),
                      collapse = "|"), "|"),
    apply(as.matrix(table), 1L, function(row) paste0("| ", paste(row, collapse = " | "), " |")))
}
coverage_of <- function(d, dated) mean(d$inside[d$dated == dated])
width_of <- function(d, dated) stats::median(d$width[d$dated == dated])

own <- depths[depths$system == "sedalith", ]
main <- NULL
if (nrow(own)) {
  main <- do.call(rbind, lapply(families, function(f) {
    d <- own[own$family == f, ]
    k <- per_core[per_core$system == "sedalith" & per_core$family == f, ]
    next_rate <- sum(k$next_rate * k$next_count) / sum(k$next_count)
    mid_rate <- sum(k$mid_rate * k$mid_count) / sum(k$mid_count)
    data.frame(family = f, cores = nrow(k),
               dates = sprintf("%d-%d", min(k$dates), max(k$dates)),
               `coverage dated` = sprintf("%.3f", coverage_of(d, TRUE)),
               `coverage between` = sprintf("%.3f", coverage_of(d, FALSE)),
               `width dated (yr)` = figure(width_of(d, TRUE)),
               `width between (yr)` = figure(width_of(d, FALSE)),
               `rate covered` = sprintf("%.2f", mean(k$rate_lower <= k$true_rate &
                                                       k$true_rate <= k$rate_upper)),
               `next to dated (yr/cm)` = sprintf("%.2f", next_rate),
               `mid-interval (yr/cm)` = sprintf("%.2f", mid_rate),
               excess = sprintf("%+.1f %%", 100 * (next_rate / mid_rate - 1)),
               `s per fit` = figure(stats::median(k$seconds), 2),
               check.names = FALSE, stringsAsFactors = FALSE)
  }))
}
peer <- NULL
if ("rbacon" %in% systems) {
  peer <- do.call(rbind, lapply(families, function(f) {
    b <- depths[depths$system == "rbacon" & depths$family == f, ]
    s <- own[own$family == f & own$core %in% unique(b$core), ]
    k <- per_core[per_core$system == "rbacon" & per_core$family == f, ]
    row <- data.frame(family = f, cores = length(unique(b$core)),
                      check.names = FALSE, stringsAsFactors = FALSE)
    for (dated in c(TRUE, FALSE)) {
      where <- if (dated) "dated" else "between"
      row[[paste("sedalith", where)]] <- if (nrow(s)) sprintf("%.3f", coverage_of(s, dated)) else ""
      row[[paste("rbacon", where)]] <- sprintf("%.3f", coverage_of(b, dated))
      row[[paste("width sedalith", where)]] <- if (nrow(s)) figure(width_of(s, dated)) else ""
      row[[paste("width rbacon", where)]] <- figure(width_of(b, dated))
      # Depth by depth, sedalith's width over rbacon's.
      ratio <- if (nrow(s)) {
        m <- merge(s[s$dated == dated, c("core", "depth", "width")],
                   b[b$dated == dated, c("core", "depth", "width")],
                   by = c("core", "depth"))
        stats::median(m$width.x / m$width.y)
      } else NA
      row[[paste("width ratio", where)]] <- figure(ratio)
    }
    row$`rbacon s per fit` <- figure(stats::median(k$seconds), 2)
    row
  }))
}

report <- c(
  sprintf("%s, sedalith %s, fits: %s, %.0f s with %d workers.",
          format(Sys.time(), "%Y-%m-%d"), utils::packageVersion("sedalith"), label,
          elapsed, workers),
  "",
  if (!is.null(main)) c(markdown(main), ""),
  if (!is.null(peer)) c(sprintf(paste0("Against rbacon at its defaults on the first %d ",
                                       "cores of each family (coverage of the 95 %% ",
                                       "intervals, their median widths in years, and ",
                                       "the median ratio of sedalith's width to ",
                                       "rbacon's at the same depths):"), rbacon_cores),
                        "", markdown(peer), ""))
cat("\n", report, sep = "\n")
if (!is.null(out)) {
  writeLines(report, out)
  utils::write.csv(merge(per_core, aggregate(cbind(inside, width) ~ family + core + system + dated,
                                             data = depths, FUN = mean)),
                   sub("(\\.md)?$", ".csv", out), row.names = FALSE)
}
