# Tables of every result: as.data.frame() methods and the conventions they
# share. Every table of posterior statistics has one row per date or depth
# and the columns `median`, `mean`, `lower` and `upper`; the level of the
# interval is its attribute `prob`, the kind of interval its attribute
# `interval` ("central" or "highest density"), and the unit of each column
# its attribute `units` (a character vector named by column). The draws in
# long form have the columns `chain`, `iteration`, the variable, depth or
# date, and `value`.

interval_columns <- c("median", "mean", "lower", "upper")

# A single level of an interval, strictly between 0 and 1.
check_interval_prob <- function(prob, arg = "prob") {
  if (!is.numeric(prob) || length(prob) != 1L || is.na(prob) ||
      prob <= 0 || prob >= 1) {
    stop(sprintf(paste0("`%s` must be a single probability strictly between ",
                        "0 and 1, the level of the interval, such as 0.95 for ",
                        "a 95%% interval."), arg), call. = FALSE)
  }
  as.double(prob)
}

# The level of the central interval from `prob`, or from the two
# probabilities of the old argument `probs` (with a warning that it is
# deprecated).
interval_prob <- function(prob, probs, fun) {
  if (is.null(probs)) return(check_interval_prob(prob))
  warning(sprintf(paste0("`probs` of %s is deprecated: give `prob`, the level ",
                         "of the central interval (prob = 0.95 in place of ",
                         "probs = c(0.025, 0.975))."), fun), call. = FALSE)
  if (!is.numeric(probs) || length(probs) != 2L || anyNA(probs) ||
      probs[1] <= 0 || probs[2] >= 1 || probs[1] >= probs[2] ||
      abs(probs[1] + probs[2] - 1) > 1e-8) {
    stop(sprintf(paste0("`probs` must be the two probabilities of a central ",
                        "interval, the lower first, such as c(0.025, 0.975); ",
                        "better, give its level as `prob`, such as 0.95. For ",
                        "other quantiles, use quantile() on the draws ",
                        "(as.data.frame(x, draws = TRUE))."), fun),
         call. = FALSE)
  }
  as.double(probs[2] - probs[1])
}

# The probabilities of the ends of the central interval of level `prob`.
interval_tails <- function(prob) c((1 - prob) / 2, (1 + prob) / 2)

# "95% central interval" and the like.
interval_label <- function(prob, interval = "central") {
  if (is.null(prob)) return("interval")
  sprintf("%s %s interval", text_percent(prob),
          if (identical(interval, "highest density")) "highest-density" else
            "central")
}

# Median, mean and the central interval at `tails` of each column of `x`,
# missing values left out: a data frame of the four columns.
interval_table <- function(x, tails) {
  x <- as.matrix(x)
  stats <- vapply(seq_len(ncol(x)), function(j) {
    v <- x[, j]
    v <- v[!is.na(v)]
    if (!length(v)) return(rep(NA_real_, 4L))
    c(stats::median(v), mean(v), stats::quantile(v, tails, names = FALSE))
  }, numeric(4))
  out <- as.data.frame(matrix(stats, ncol = 4L, byrow = TRUE))
  names(out) <- interval_columns
  out
}

# A table with its interval level, kind and units.
posterior_table <- function(table, prob = NULL, interval = "central",
                            units = NULL, class = NULL) {
  rownames(table) <- NULL
  if (!is.null(prob)) {
    attr(table, "prob") <- prob
    attr(table, "interval") <- interval
  }
  if (!is.null(units)) attr(table, "units") <- units[names(units) %in% names(table)]
  if (!is.null(class)) class(table) <- c(class, "data.frame")
  table
}

# A plain data frame: the classes of a summary dropped, its attributes
# kept.
plain_table <- function(x) {
  attributes <- attributes(x)
  keep <- intersect(names(attributes), c("prob", "interval", "units", "ranges"))
  out <- as.data.frame(unclass(x)[names(x)], stringsAsFactors = FALSE,
                       optional = TRUE)
  names(out) <- names(x)
  rownames(out) <- NULL
  for (name in keep) attr(out, name) <- attributes[[name]]
  out
}

# Draws of several variables in long form: `values` has one row per kept
# iteration (the chains one after the other, each as long) and one column
# per variable, named by `key_values` in the column `key`.
long_draws <- function(values, key, key_values, chains = 1L, units = NULL) {
  values <- as.matrix(values)
  n <- nrow(values)
  if (!chains || n %% chains) chains <- 1L
  per_chain <- n %/% chains
  k <- ncol(values)
  out <- data.frame(chain = rep(rep(seq_len(chains), each = per_chain), k),
                    iteration = rep(seq_len(per_chain), chains * k),
                    key = rep(key_values, each = n),
                    value = as.vector(values), stringsAsFactors = FALSE)
  names(out)[3] <- key
  if (!is.null(units)) attr(out, "units") <- units
  out
}

# The number of chains of a fit.
fit_chain_count <- function(fit) as.integer(fit$settings$chains)

# The units of the columns of a table of dates.
date_units <- function(dates, depth_unit = NULL) {
  calendar <- !is.null(dates$curve) && "calendar" %in% dates$curve
  c(depth = depth_unit, thickness = depth_unit,
    age = if (calendar) "14C yr BP (cal BP for calendar dates)" else "14C yr BP",
    error = "yr", reservoir = "14C yr", reservoir_error = "14C yr",
    corrected_age = "14C yr BP", corrected_error = "yr",
    prior1 = "probability", prior2 = "probability",
    median = "cal BP", mean = "cal BP", lower = "cal BP", upper = "cal BP",
    outlier1 = "probability", outlier2 = "probability")
}

#' Results as data frames
#'
#' Every result of sedalith converts to a tidy data frame, ready for
#' [utils::write.csv()]: one row per date, per depth or per parameter, and
#' the same columns for the posterior of each: `median`, `mean`, `lower`
#' and `upper`, the ends of an interval whose level is the attribute
#' `prob` of the table (0.95 by default), of the kind named by its
#' attribute `interval` (`"central"`, from the `(1 - prob) / 2` to the
#' `(1 + prob) / 2` quantile, or `"highest density"` for calibrated dates,
#' see [hdi()]). The attribute `units` names the unit of each column: depths
#' in the depth unit of the fit (cm by default), calendar ages in cal BP,
#' radiocarbon ages in 14C yr BP, accumulation rates in years per depth
#' unit (yr/cm) and their inverse in depth units per year.
#'
#' With `draws = TRUE`, the draws themselves in long form, one row per draw
#' of each variable: `chain`, `iteration` (the kept iteration within its
#' chain, from 1), the variable (`id` of a calibrated date, `variable` of a
#' fit as in [as_draws.sedalith_fit], `depth` of a prediction, of proxy
#' ages or of accumulation rates by depth, `age` of accumulation rates by
#' age) and its `value`, with its unit in the attribute `units`.
#'
#' The tables are
#' \describe{
#'   \item{calibrations}{one row per date: the columns of its `dates` table
#'     (`id`, `age`, `error`, the reservoir offset and the `corrected_age`
#'     and `corrected_error` that were calibrated, and whatever else it
#'     holds), then the posterior of the calendar age;}
#'   \item{fits}{with `what = "dates"`, one row per date: `id`, `depth`,
#'     the other columns of the fit's table of dates (`age`, `error`,
#'     `thickness`, the prior outlier probabilities `prior1` and `prior2`,
#'     and the curve and reservoir offset of each date where it has them),
#'     the posterior of the calendar age of the date's depth, and the
#'     posterior probabilities `outlier1` and `outlier2` that it is an
#'     outlier of kind 1 and 2; with `what = "parameters"`, one row per
#'     parameter of accumulation (named as in [as_draws.sedalith_fit]: the
#'     rate the core had, `accumulation_rate_core`, first, then the
#'     model's accumulation mean and dispersion), its `unit` and its
#'     posterior;}
#'   \item{predictions}{one row per depth: `depth` and the posterior of its
#'     calendar age;}
#'   \item{accumulation rates, proxy ages, diagnostics}{see
#'     [accumulation()], [proxy_ages()] and [diagnose()].}
#' }
#'
#' @param x A result: a `sedalith_calibration` from [calibrate_dates()], a
#'   `sedalith_fit` from [fit_chronology()] or a `sedalith_prediction` from
#'   [predict()][predict.sedalith_fit].
#' @param row.names,optional Not used.
#' @param prob The level of the intervals, strictly between 0 and 1; for a
#'   prediction by default the one it was made with.
#' @param draws If `TRUE`, the draws in long form in place of the table.
#' @param what For a fit, `"dates"` (one row per date) or `"parameters"`
#'   (the accumulation parameters).
#' @param ... Not used.
#' @return A data frame with the attributes `prob`, `interval` and `units`
#'   (only `units` for the draws).
#' @seealso [summary.sedalith_fit()] and the other summaries, which give
#'   the same tables with a print method.
#' @examples
#' core <- simulate_core(5, seed = 1)
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1)
#' as.data.frame(fit)
#' as.data.frame(fit, what = "parameters", prob = 0.68)
#' head(as.data.frame(fit, draws = TRUE))
#' ages <- predict(fit, depths = seq(0, 30, by = 5), seed = 1)
#' file <- tempfile(fileext = ".csv")
#' write.csv(as.data.frame(ages), file, row.names = FALSE)
#' read.csv(file)
#' attr(as.data.frame(ages), "units")
#' @name as.data.frame.sedalith
NULL

#' @rdname as.data.frame.sedalith
#' @export
as.data.frame.sedalith_calibration <- function(x, row.names = NULL,
                                               optional = FALSE, prob = 0.95,
                                               draws = FALSE, ...) {
  check_no_dots(...)
  check_flag(draws)
  if (draws) {
    return(long_draws(x$samples, "id", colnames(x$samples),
                      units = c(value = "cal BP")))
  }
  plain_table(summary.sedalith_calibration(x, prob = prob))
}

#' @rdname as.data.frame.sedalith
#' @export
as.data.frame.sedalith_fit <- function(x, row.names = NULL, optional = FALSE,
                                       what = c("dates", "parameters"),
                                       prob = 0.95, draws = FALSE, ...) {
  check_no_dots(...)
  x <- fit_entry(x, "x")
  what <- match.arg(what)
  check_flag(draws)
  if (draws) {
    d <- chronology_draws(x, derived = TRUE)
    out <- data.frame(
      chain = rep(rep(seq_len(dim(d)[2]), each = dim(d)[1]), dim(d)[3]),
      iteration = rep(seq_len(dim(d)[1]), dim(d)[2] * dim(d)[3]),
      variable = rep(dimnames(d)$variable, each = dim(d)[1] * dim(d)[2]),
      value = as.vector(d), stringsAsFactors = FALSE)
    attr(out, "units") <- c(
      value = sprintf(paste0("cal BP for age[], yr/%s for accumulation_rate ",
                             "and accumulation_rate_core, yr for gap[], none ",
                             "for dispersion, 0 or 1 for outlier1[] and ",
                             "outlier2[]"), fit_depth_unit(x)))
    return(out)
  }
  s <- summary.sedalith_fit(x, prob = prob)
  if (what == "parameters") return(attr(s, "parameters"))
  plain_table(s)
}

#' @rdname as.data.frame.sedalith
#' @export
as.data.frame.sedalith_prediction <- function(x, row.names = NULL,
                                              optional = FALSE,
                                              prob = prediction_prob(x),
                                              draws = FALSE, ...) {
  check_no_dots(...)
  check_flag(draws)
  if (draws) {
    return(long_draws(x$ages, "depth", x$depths, fit_chain_count(fit_entry(x$fit)),
                      units = c(depth = prediction_depth_unit(x),
                                value = "cal BP")))
  }
  chronology_prediction_table(x, check_interval_prob(prob))
}

#' @rdname accumulation
#' @param row.names,optional Not used.
#' @param by `"depth"` or `"age"`: which table.
#' @param draws If `TRUE`, the rates of every record in long form:
#'   `chain`, `iteration`, `depth` (the middle of the step) or `age`, and
#'   `value` (years per depth unit).
#' @export
as.data.frame.sedalith_accumulation <- function(x, row.names = NULL,
                                                optional = FALSE,
                                                by = c("depth", "age"),
                                                draws = FALSE, ...) {
  by <- match.arg(by)
  check_flag(draws)
  unit <- x$depth_unit
  rate <- sprintf("yr/%s", unit)
  if (draws) {
    return(long_draws(x$rates[[by]], by, x[[by]][[by]],
                      if (is.null(attr(x, "chains"))) 1L else attr(x, "chains"),
                      units = c(if (by == "depth") c(depth = unit) else
                        c(age = "cal BP"), value = rate)))
  }
  table <- x[[by]]
  inverse <- sprintf("%s/yr", unit)
  posterior_table(table, attr(x, "prob"), "central",
                  c(depth = unit, top = unit, bottom = unit, age = "cal BP",
                    median = rate, mean = rate, lower = rate, upper = rate,
                    inverse_median = inverse, inverse_mean = inverse,
                    inverse_lower = inverse, inverse_upper = inverse))
}

#' @rdname proxy_ages
#' @param row.names,optional Not used.
#' @param draws If `TRUE`, the draws in long form: `chain`, `iteration`,
#'   `depth` and `value` (cal BP), one row per draw and depth.
#' @export
as.data.frame.sedalith_proxy_ages <- function(x, row.names = NULL,
                                              optional = FALSE,
                                              draws = FALSE, ...) {
  check_flag(draws)
  units <- attr(x, "units")
  if (draws) {
    d <- attr(x, "draws")
    if (is.null(d)) {
      stop("These proxy ages hold no draws; make them with proxy_ages().",
           call. = FALSE)
    }
    chains <- attr(x, "chains")
    return(long_draws(d, "depth", x$depth, if (is.null(chains)) 1L else chains,
                      units = c(depth = units[["depth"]], value = "cal BP")))
  }
  out <- data.frame(depth = x$depth, median = x$median, mean = x$mean,
                    lower = x$lower, upper = x$upper)
  posterior_table(out, attr(x, "prob"), "central", units)
}

#' @rdname diagnose
#' @param row.names,optional Not used.
#' @export
as.data.frame.sedalith_diagnostics <- function(x, row.names = NULL,
                                               optional = FALSE, ...) {
  out <- as.data.frame(unclass(x)[names(x)], stringsAsFactors = FALSE,
                       optional = TRUE)
  names(out) <- names(x)
  attr(out, "units") <- c(depth = if (is.null(attr(x, "depth_unit"))) "cm"
                          else attr(x, "depth_unit"),
                          unchanged = "share of consecutive records")
  attr(out, "chains") <- attr(x, "chains")
  attr(out, "records") <- attr(x, "records")
  out
}
