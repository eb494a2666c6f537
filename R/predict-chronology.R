#' Predict calendar ages at chosen depths from a fitted chronology
#'
#' From every kept iteration of the fit, simulates one age-depth curve
#' through the ages of the dated depths (see [run_predict()]) and reads its
#' ages at `depths`: together they are posterior samples of the calendar
#' age at each depth. Above the first dated depth the curve is not allowed
#' to be younger than `minimum_age`, the age of the top of the core.
#'
#' The simulation runs in memory, with no file, and the names of the
#' columns of `ages` do not depend on `options(scipen)` or
#' `options(OutDec)`. For a fit of the classic sampler, for a given seed
#' its ages are those that [run_predict()] writes for the fit's samples (to
#' the six decimals of its files). For a fit of the default sampler the
#' curves follow the model more closely than [run_predict()] draws them:
#' between two dated depths the age accumulates as a gamma process seen at
#' the model's accumulation events, their number drawn given the
#' interval's age difference and the process as variable as the events'
#' increments, so that the expected rate is the same at every depth of the
#' interval ([run_predict()] shares the age out among
#' its events whatever the lengths between them, which makes the rates
#' peak next to every dated depth); above the first dated depth the
#' walk is drawn directly from its law given `minimum_age`, which
#' [run_predict()] approaches by redrawing it up to 500 times a record and
#' then raising the ages still too young.
#'
#' Progress is reported through the package `progressr`, as for
#' [fit_chronology()]: in steps of records, shown with `quiet = FALSE` or
#' by default in an interactive session. The ages are the same either way.
#'
#' The package registers this method for the generic [stats::predict()];
#' call it as `predict(fit)`.
#'
#' @param object A `sedalith_fit` from [fit_chronology()].
#' @param depths Depths in `depth_unit`, 0 or more (sorted, repeats
#'   dropped). The default is a regular grid from 0 to the deepest date,
#'   with a step of 1 cm or, for long cores (and cores shallower than
#'   1 cm), the round step that gives about 200 depths, and the deepest date's depth. A depth within a
#'   slump of the fit has the age of the slump's base.
#' @param depth_unit The unit of `depths`, `"cm"`, `"mm"` or `"m"`; by
#'   default the fit's. The prediction keeps it: its `depths`, the names
#'   of the columns of `ages` and its summary are in it.
#' @param minimum_age Youngest age allowed above the first dated depth, in
#'   cal BP (negative for years after 1950 AD): a finite number, no older
#'   than that date. One older than the lower end of the 95% interval of
#'   the date's posterior age is refused (the chronology would run
#'   backwards); one older than a few of the fit's records of it only is
#'   taken, with a warning that counts them. To make the fit itself obey
#'   the age of the top, give the top a calendar date.
#' @param coring_year Alternatively, the year (AD) the core was taken, not
#'   after the current year: the
#'   minimum age is then `-(coring_year - 1950)` cal BP, checked as
#'   `minimum_age` is. Give at most one of
#'   `minimum_age` and `coring_year`; without either, the minimum age is
#'   0 cal BP, or -75 cal BP (the present) for a core with calendar or
#'   post-bomb dates, or the youngest age of the first dated depth in the
#'   fit where that is younger still (a date on a curve of one's own that
#'   reaches into the future).
#' @param probs Probabilities of the quantiles in the summary table.
#'   Deprecated: give `prob`; the two probabilities of a central interval
#'   are still taken, with a warning.
#' @param prob The level of the central intervals of the summary table,
#'   0.95 by default (from the 2.5% to the 97.5% quantile).
#' @param seed `NULL` to draw from the session's random numbers, or a whole
#'   number: the simulation then starts from `set.seed(seed)` and leaves the
#'   session's random numbers as they were.
#' @param quiet If `FALSE`, the progress of the simulation is shown, with
#'   the time elapsed and an estimate of the time left, wherever R runs
#'   (see Details). Errors are reported either way.
#' @param ... Not used.
#' @return An object of class `sedalith_prediction`, a list with
#'   \describe{
#'     \item{`ages`}{calendar ages (cal BP), a matrix of one row per kept
#'       iteration of the fit and one column per depth; `NA` where a
#'       depth below the deepest date lies beyond the reach of the
#'       simulated curve (with a warning);}
#'     \item{`depths`}{the depths (in `depth_unit`);}
#'     \item{`summary`}{a data frame of `depth`, `median`, `mean`, and
#'       `lower` and `upper`, the ends of the central interval of level
#'       `prob` (its attribute `prob`; units in its attribute `units`);}
#'     \item{`outliers`}{a data frame of the dates' `id`, `depth` and the
#'       posterior probabilities `outlier1` and `outlier2` that they are
#'       outliers of kind 1 and 2 (rounded to three decimals);}
#'     \item{`minimum_age`, `prob`, `seed`, `depth_unit`}{the settings;}
#'     \item{`fit`}{the fit.}
#'   }
#'   It has methods for [print()], [summary()] (the summary table, for other
#'   levels too), [as.data.frame()][as.data.frame.sedalith] (the same table,
#'   or the draws in long form) and [plot()][plot.sedalith_prediction].
#' @seealso [fit_chronology()], [plot.sedalith_prediction()]
#' @examples
#' core <- system.file("extdata", "MSB2K_combined_untied_dets.txt",
#'                     package = "sedalith")
#' dates <- read.table(core, header = TRUE)[1:8, ]
#' fit <- fit_chronology(dates, iterations = 3000, burn_in = 500,
#'                       thinning = 5, seed = 1)
#' ages <- predict(fit, depths = seq(0, 30, by = 5), coring_year = 2010,
#'                 seed = 1)
#' ages
#' summary(ages, prob = 0.68)
#' ages$outliers
#' @method predict sedalith_fit
#' @exportS3Method stats::predict sedalith_fit
predict.sedalith_fit <- function(object, depths = NULL, minimum_age = NULL,
                                 coring_year = NULL,
                                 prob = 0.95, seed = NULL,
                                 quiet = TRUE, ..., depth_unit = NULL,
                                 probs = NULL) {
  check_no_dots(...)
  object <- fit_entry(object, "object")
  unit <- if (is.null(depth_unit)) fit_depth_unit(object) else
    check_depth_unit(depth_unit)
  depths <- if (is.null(depths)) {
    chronology_default_depths(depth_convert(object$dates$depth,
                                            fit_depth_unit(object), unit), unit)
  } else {
    chronology_check_depths(depths, unit)
  }
  minimum_age <- chronology_minimum_age(minimum_age, coring_year, object)
  prob <- interval_prob(prob, probs, "predict()")
  seed <- check_seed(seed)
  check_flag(quiet)

  names <- prediction_depth_text(depths)
  design <- prediction_read_depths(
    prediction_depth_text(fit_model_depths(object, depths, unit)))
  ages <- with_seed(seed, with_run_progress(
    prediction_fit_ages(object, design, minimum_age), quiet))
  dimnames(ages) <- list(NULL, names)
  if (anyNA(ages)) {
    beyond <- colSums(is.na(ages))
    warning(sprintf(paste0("At %s %s, %d simulated age%s lie beyond the ",
                           "reach of the curve below the deepest date and ",
                           "are NA."),
                    text_and(format(depths[beyond > 0], trim = TRUE)),
                    unit,
                    sum(beyond), if (sum(beyond) == 1L) "" else "s"),
            call. = FALSE)
  }
  outliers <- data.frame(id = object$dates$id,
                         depth = depth_convert(object$dates$depth,
                                               fit_depth_unit(object), unit),
                         outlier1 = prediction_outlier_shares(fit_draws(object, "outlier1")),
                         outlier2 = prediction_outlier_shares(fit_draws(object, "outlier2")),
                         stringsAsFactors = FALSE)
  prediction <- structure(list(
    ages = ages, depths = depths, summary = NULL, outliers = outliers,
    minimum_age = minimum_age, prob = prob, seed = seed, depth_unit = unit,
    fit = object),
    class = "sedalith_prediction")
  prediction$summary <- chronology_prediction_table(prediction, prob)
  prediction
}

# A regular grid from 0 cm to the deepest date, at most 201 depths: a
# step of 1 cm, or the smallest round step (1, 2 or 5 times a power of 10)
# that gives at most 200 steps, below 1 cm only for cores shallower than
# 1 cm.
chronology_default_depths <- function(dated, unit = "cm") {
  bottom <- max(dated)
  if (unit != "cm") {
    # The same steps in cm, written in the unit.
    steps <- depth_convert(c(1, 2, 5) * rep(10^(0:10), each = 3), "cm", unit)
    step <- steps[which(bottom / steps <= 200)[1]]
    return(unique(depth_round(c(step * seq(0, floor(bottom / step + 1e-9)),
                                bottom))))
  }
  if (!(bottom > 0)) return(0)
  power <- floor(log10(bottom / 200))
  steps <- c(1, 2, 5, 10) * 10^power
  step <- steps[which(bottom / steps <= 200 * (1 + 1e-12))[1]]
  if (bottom >= 1) step <- max(step, 1)
  unique(c(seq(0, by = step, length.out = floor(bottom / step + 1e-9) + 1),
           bottom))
}

chronology_check_depths <- function(depths, unit = "cm") {
  if (!is.numeric(depths) || !length(depths)) {
    stop(sprintf("`depths` must be a numeric vector of depths in %s.", unit),
         call. = FALSE)
  }
  bad <- which(!is.finite(depths) | depths < 0)
  if (length(bad)) {
    stop(sprintf(paste0("`depths` must be finite depths of 0 %s or more, ",
                        "measured down from the top of the core; element%s ",
                        "%s %s not."), unit,
                 if (length(bad) == 1L) "" else "s",
                 text_and(utils::head(bad, 6L)),
                 if (length(bad) == 1L) "is" else "are"), call. = FALSE)
  }
  sort(unique(as.double(depths)))
}

# The minimum age of a prediction (cal BP): the setting checked by
# check_top_age(), or by default 0 cal BP, -75 cal BP for a core that
# reaches the present, and never older than the youngest age the fit gives
# its top dated depth.
chronology_minimum_age <- function(minimum_age, coring_year, fit = NULL) {
  age <- check_top_age(minimum_age, coring_year, fit)
  if (!is.null(age)) return(age)
  # A core dated at its surface by a calendar age or a post-bomb date
  # after 1950 may reach the present.
  postbomb <- c(names(curve_postbomb_base), "calendar")
  default <- if (!is.null(fit) && (any(fit$dates$curve %in% postbomb) ||
                        fit$curve$name %in% curve_bundled_names[names(curve_postbomb_base)])) {
    curve_youngest_year
  } else 0
  # A date on a curve of one's own reaching into the future.
  top <- if (!is.null(fit)) fit_top_ages(fit)
  if (!is.null(top) && min(top) < default) default <- floor(min(top))
  default
}

# Depth and the median, mean and central interval of level `prob` of the
# ages per depth, NA left out.
chronology_prediction_table <- function(prediction, prob) {
  ages <- prediction$ages
  stats <- prediction_column_statistics(ages, interval_tails(prob))
  table <- data.frame(depth = prediction$depths, median = stats$median,
                      mean = colMeans(ages, na.rm = TRUE),
                      lower = stats$quantiles[1, ],
                      upper = stats$quantiles[2, ])
  ages_unit <- "cal BP"
  posterior_table(table, prob, "central",
                  c(depth = prediction_depth_unit(prediction),
                    median = ages_unit, mean = ages_unit, lower = ages_unit,
                    upper = ages_unit))
}

# The depth unit of a prediction: cm for predictions made before units.
prediction_depth_unit <- function(prediction) {
  unit <- .subset2(prediction, "depth_unit")
  if (is.null(unit)) "cm" else unit
}
