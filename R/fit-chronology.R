#' Fit a chronology to the radiocarbon dates of a core
#'
#' Fits the age-depth model to all the dates of a sediment core at once:
#' the calendar ages of the dated depths (kept in depth order), a two-kind
#' outlier model per date and a Poisson-gamma model of sediment
#' accumulation, sampled by Markov chain Monte Carlo (see
#' [run_sedalith()]). The table is checked first; the sampler then runs on
#' files written to a temporary folder of its own, which is removed when
#' the call ends, also when it fails.
#'
#' Each date may be an outlier of two kinds: kind 1, a moderate shift of
#' its radiocarbon age (for example from reworked material), and kind 2, a
#' large one. Their prior probabilities come from the columns `prior1` and
#' `prior2`, or from `outlier_prior` for tables without them.
#'
#' @param dates A data frame with one row per radiocarbon date and the
#'   columns (names are matched in any case):
#'   \describe{
#'     \item{`id`}{lab code (also `labID`, `lab_id`, `lab_code`, `lab`);}
#'     \item{`age`}{radiocarbon age in years BP (also `c14`), between 0
#'       and 26000;}
#'     \item{`error`}{its one-sigma error in years (also `sd`), positive;}
#'     \item{`depth`}{depth in cm, 0 or more, one date per depth;}
#'     \item{`thickness`}{optional, thickness of the dated slice in cm
#'       (default 1);}
#'     \item{`prior1`, `prior2`}{optional, prior probabilities of an outlier
#'       of kind 1 and 2, strictly between 0 and 1.}
#'   }
#'   Other columns are ignored. Rows out of depth order are sorted by depth
#'   with a message; dates that share a depth are refused, since the
#'   sampler takes one date per depth: combine them first with
#'   `combine_dates()`.
#' @param curve Calibration curve: `"intcal20"` (default), `"shcal20"` or
#'   `"marine20"` in any case (see [curve_file()]), the path of a curve
#'   file written by [prepare_curve()], or the `curve` of a fit.
#' @param iterations Number of iterations of the sampler.
#' @param burn_in Iterations numbered up to this one are not kept.
#' @param thinning Every this many iterations, one is kept.
#' @param seed `NULL` to draw from the session's random numbers (set with
#'   [set.seed()]), or a whole number: the run then starts from
#'   `set.seed(seed)` and leaves the session's random numbers as they were.
#' @param outlier_prior Prior probabilities of an outlier of kind 1 and of
#'   kind 2, for tables without the columns `prior1` and `prior2`.
#' @param quiet If `FALSE`, the sampler's progress messages are shown.
#'   Errors are reported either way.
#' @param chains Number of independent chains. More than one run side by
#'   side on the `future` framework (the packages `future` and
#'   `future.apply` are needed), wherever [future::plan()] says, each on a
#'   random number stream of its own from `future.seed` of
#'   [future.apply::future_lapply()]: the chains depend on `seed` alone,
#'   whatever the plan. They are kept apart in the fit and pooled for its
#'   summaries, predictions and figures; see [diagnose()] for their
#'   convergence.
#' @return An object of class `sedalith_fit`, a list with
#'   \describe{
#'     \item{`ages`}{posterior calendar ages of the dated depths (cal BP), a
#'       matrix of one row per kept iteration and one column per date in
#'       depth order;}
#'     \item{`outlier1`, `outlier2`}{outlier indicators (0 or 1) of kind 1
#'       and 2, integer matrices of the same shape;}
#'     \item{`shift1`, `shift2`}{the outlier shifts of the radiocarbon ages
#'       (radiocarbon years), matrices of the same shape;}
#'     \item{`accumulation_mean`}{accumulation mean, in thousands of years
#'       per metre, one per kept iteration;}
#'     \item{`accumulation_rate`}{the same in years per cm;}
#'     \item{`dispersion`}{accumulation dispersion, one per kept iteration;}
#'     \item{`dates`}{the table of dates in depth order, with the columns
#'       `id`, `age`, `error`, `depth`, `thickness`, `prior1`, `prior2`;}
#'     \item{`curve`}{the curve: its `name`, and for a curve file (not a
#'       bundled curve) its values, radiocarbon age `c14` and error `sd` in
#'       years per calendar year from -5 BP. A fit holds no path, so it can
#'       be saved and used in another R session or on another machine.}
#'     \item{`settings`}{`iterations`, `burn_in`, `thinning`, `seed` and the
#'       number of kept iterations, `records` (of all chains), and for
#'       several chains their number, `chains`;}
#'     \item{`chains`}{for several chains only, a list of one per chain of
#'       its `ages`, `outlier1`, `shift1`, `outlier2`, `shift2`,
#'       `accumulation_mean`, `accumulation_rate` and `dispersion`; the same
#'       parts of the fit hold them pooled, the chains one after the
#'       other.}
#'   }
#'   It has methods for [print()], [summary()], [predict()][predict.sedalith_fit]
#'   and [plot()][plot.sedalith_fit].
#' @seealso [predict.sedalith_fit()] for ages at any depth,
#'   [plot.sedalith_fit()], [run_sedalith()] for the sampler on files.
#' @examples
#' core <- system.file("extdata", "MSB2K_combined_untied_dets.txt",
#'                     package = "sedalith")
#' dates <- read.table(core, header = TRUE)[1:8, c("labID", "age", "error", "depth")]
#' fit <- fit_chronology(dates, iterations = 3000, burn_in = 500,
#'                       thinning = 5, seed = 1)
#' fit
#' summary(fit)$dates
#' dim(fit$ages)
#' \donttest{
#' # The whole core with the default run (a few seconds).
#' fit <- fit_chronology(read.table(core, header = TRUE), seed = 2)
#' summary(fit)
#' }
#' @export
fit_chronology <- function(dates, curve = "intcal20", iterations = 50000,
                           burn_in = 5000, thinning = 20, seed = NULL,
                           outlier_prior = c(0.05, 0.001), quiet = TRUE,
                           chains = 1) {
  iterations <- check_count(iterations, min = 1L)
  burn_in <- check_count(burn_in)
  thinning <- check_count(thinning, min = 1L)
  chains <- check_count(chains, min = 1L)
  seed <- check_seed(seed)
  check_flag(quiet)
  if (!is.numeric(outlier_prior) || length(outlier_prior) != 2L ||
      anyNA(outlier_prior) || any(outlier_prior <= 0 | outlier_prior >= 1)) {
    stop(paste0("`outlier_prior` must be two probabilities strictly between ",
                "0 and 1: of an outlier of kind 1, then of kind 2."),
         call. = FALSE)
  }
  records <- chronology_records(iterations, burn_in, thinning)
  if (records < 1L) {
    stop(sprintf(paste0("No iteration would be kept: with iterations = %d, ",
                        "burn_in = %d and thinning = %d, none is above the ",
                        "burn-in and a multiple of the thinning. Raise ",
                        "`iterations` or lower `burn_in`."),
                 iterations, burn_in, thinning), call. = FALSE)
  }
  curve <- chronology_curve(curve)
  table <- chronology_dates(dates, outlier_prior, curve)

  if (chains == 1L) {
    fit <- with_seed(seed, chronology_sample(curve, table, iterations,
                                             burn_in, thinning, quiet))
  } else {
    fit <- chronology_chains(chronology_fit_curve(curve), table, chains,
                             iterations, burn_in, thinning, seed, quiet)
  }
  fit$dates <- table
  fit$curve <- chronology_fit_curve(curve)
  fit$settings <- list(iterations = iterations, burn_in = burn_in,
                       thinning = thinning, seed = seed,
                       records = nrow(fit$ages))
  if (chains > 1L) fit$settings$chains <- chains
  structure(fit, class = "sedalith_fit")
}

# One run of the sampler on a checked table: the samples in the units
# users see, in a temporary folder of its own that is removed afterwards.
# The curve is found by chronology_curve_path() where the run takes place.
chronology_sample <- function(curve, table, iterations, burn_in,
                              thinning, quiet) {
  n <- nrow(table)
  folder <- chronology_folder("fit")
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  curve_file <- chronology_curve_path(curve, folder)
  determinations <- file.path(folder, "dates.txt")
  samples <- file.path(folder, "samples.txt")
  chronology_write_dates(table, determinations)
  report_interval <- max(1L, iterations %/% 10L)
  run_sedalith(curve_file, determinations, samples, n, iterations, burn_in,
               report_interval, thinning, quiet = quiet)
  fit <- chronology_read_samples(samples, n, table$id)
  fit$accumulation_rate <- fit$accumulation_mean * 10
  fit[chronology_sample_parts]
}

chronology_sample_parts <- c("ages", "outlier1", "shift1", "outlier2",
                             "shift2", "accumulation_mean",
                             "accumulation_rate", "dispersion")

#' Summarise a fitted chronology
#'
#' Per date, the posterior calendar age of its depth and the posterior
#' probabilities that it is an outlier of kind 1 and of kind 2 (the share
#' of kept iterations in which its indicator is set); and the posterior of
#' the accumulation rate and dispersion.
#'
#' @param object,x A `sedalith_fit` from [fit_chronology()], or for the
#'   print method of the summary a `summary.sedalith_fit`.
#' @param probs The two probabilities of the posterior interval, by default
#'   the central 95%.
#' @param digits Digits of the printed probabilities and dispersion.
#' @param ... Not used.
#' @return `summary()` gives an object of class `summary.sedalith_fit`, a
#'   list with `dates`, a data frame of `id`, `depth`, the radiocarbon
#'   `age` and `error`, the posterior `median`, `mean` and the interval
#'   bounds (`lower`, `upper`) of the calendar age (cal BP), and the
#'   outlier probabilities `outlier1` and `outlier2`; `accumulation`, a
#'   data frame with the same statistics of the accumulation rate (years
#'   per cm) and the dispersion; and `probs`, `curve` and `settings`. The
#'   print methods return their argument invisibly.
#' @examples
#' core <- system.file("extdata", "MSB2K_combined_untied_dets.txt",
#'                     package = "sedalith")
#' dates <- read.table(core, header = TRUE)[1:6, ]
#' fit <- fit_chronology(dates, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1)
#' s <- summary(fit)
#' s$dates[, c("id", "median", "lower", "upper", "outlier1")]
#' s$accumulation
#' summary(fit, probs = c(0.16, 0.84))
#' @export
summary.sedalith_fit <- function(object, probs = c(0.025, 0.975), ...) {
  chronology_no_dots(...)
  probs <- chronology_interval_probs(probs)
  stats <- function(x) {
    c(median = stats::median(x), mean = mean(x),
      lower = stats::quantile(x, probs[1], names = FALSE),
      upper = stats::quantile(x, probs[2], names = FALSE))
  }
  ages <- t(apply(object$ages, 2L, stats))
  dates <- data.frame(
    id = object$dates$id, depth = object$dates$depth,
    age = object$dates$age, error = object$dates$error,
    ages,
    outlier1 = colMeans(object$outlier1), outlier2 = colMeans(object$outlier2),
    row.names = NULL, stringsAsFactors = FALSE)
  accumulation <- data.frame(
    parameter = c("accumulation rate (yr/cm)", "dispersion"),
    rbind(stats(object$accumulation_rate), stats(object$dispersion)),
    row.names = NULL, stringsAsFactors = FALSE)
  structure(list(dates = dates, accumulation = accumulation, probs = probs,
                 curve = object$curve$name, settings = object$settings),
            class = "summary.sedalith_fit")
}

chronology_interval_probs <- function(probs) {
  if (!is.numeric(probs) || length(probs) != 2L || anyNA(probs) ||
      any(probs < 0 | probs > 1) || probs[1] >= probs[2]) {
    stop(paste0("`probs` must be two probabilities between 0 and 1, the ",
                "lower first, such as c(0.025, 0.975) for a 95% interval."),
         call. = FALSE)
  }
  as.double(probs)
}

chronology_percent <- function(p) paste0(format(100 * p, trim = TRUE), "%")

#' @rdname summary.sedalith_fit
#' @export
print.summary.sedalith_fit <- function(x, digits = 3, ...) {
  s <- x$settings
  cat(sprintf(paste0("Chronology of %d dates on %s: %d kept iterations ",
                     "(%s%d iterations, burn-in %d, thinning %d%s).\n\n"),
              nrow(x$dates), x$curve, s$records,
              if (is.null(s$chains)) "" else sprintf("%d chains of ", s$chains),
              s$iterations, s$burn_in, s$thinning,
              if (is.null(s$seed)) "" else sprintf(", seed %d", s$seed)))
  interval <- sprintf("%s-%s", chronology_percent(x$probs[1]),
                      chronology_percent(x$probs[2]))
  cat(sprintf(paste0("Calendar ages of the dated depths (cal BP; interval ",
                     "%s) and posterior outlier probabilities:\n"), interval))
  d <- x$dates
  shown <- data.frame(
    id = d$id, depth = d$depth,
    c14 = sprintf("%s %s %s", as.character(round(d$age, 1)),
                  if (l10n_info()[["UTF-8"]]) "\u00b1" else "+/-",
                  as.character(round(d$error, 1))),
    median = round(d$median), mean = round(d$mean),
    lower = round(d$lower), upper = round(d$upper),
    outlier1 = round(d$outlier1, digits), outlier2 = round(d$outlier2, digits),
    stringsAsFactors = FALSE)
  names(shown)[3] <- "14C age"
  print(shown, row.names = FALSE)
  cat("\nAccumulation:\n")
  a <- x$accumulation
  a[-1] <- lapply(a[-1], signif, digits = digits)
  print(a, row.names = FALSE)
  invisible(x)
}

#' @rdname summary.sedalith_fit
#' @export
print.sedalith_fit <- function(x, ...) {
  print(summary(x), ...)
  invisible(x)
}
