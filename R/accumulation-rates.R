#' Accumulation rates of a core by depth and by age
#'
#' The posterior of the accumulation rate of a core, in years per depth
#' unit and as its inverse, depth units per year, along the core and
#' through time, from the ages predicted at a grid of depths: record by
#' record, the rate over each step of the grid is the difference of the
#' predicted ages at its two ends divided by its depth. By calendar age,
#' the rate at an age is, record by record, the rate of the step of the
#' grid in which that record's ages reach it. These are the rates of the
#' age-depth curves themselves, not the accumulation parameter of the
#' model (see [accumulation_prior()] for how the two differ).
#'
#' A step that spans a hiatus has no rate (`NA`): its age difference
#' includes the gap (the age at the hiatus depth itself is the age just
#' below the gap), and no record has sediment of the ages within a gap. A
#' step within a slump, deposited at once, has a rate of 0 years per unit
#' (an infinite inverse rate). Depths below the deepest date whose ages lie
#' beyond the reach of a record's curve give that record no rate there.
#'
#' Read the inverse rate by its median and interval bounds, which are the
#' inverses of the rate's, not by its mean. Where the model's accumulation
#' varies much over a step (a coefficient of variation of the age over the
#' step, as [summary()][summary.sedalith_fit] reports it, of about 1 or
#' more, as on most cores over 1-cm steps), the model lets a step
#' accumulate almost no time: the posterior mean of the inverse rate is
#' then infinite. The table gives `Inf` where some record's step holds less
#' than the ages' precision (0.001 years), and otherwise a finite mean set
#' by the few records of the thinnest steps, which changes from run to run.
#' Coarser steps (`depths`) tame it.
#'
#' @param x A `sedalith_fit` from [fit_chronology()], whose ages are then
#'   predicted at `depths` by [predict()][predict.sedalith_fit], or a
#'   `sedalith_prediction`, whose depths are the grid.
#' @param depths For a fit, the grid of depths, at least 2 (in the fit's
#'   depth unit, or `depth_unit` given to `...`); by default the default
#'   grid of [predict()][predict.sedalith_fit]. For a prediction, leave it
#'   `NULL`: predict at other depths first.
#' @param ages Calendar ages (cal BP) at which to give the rates by age; by
#'   default a regular grid of about 100 round ages across the median ages
#'   of the grid.
#' @param prob The probability of the central intervals, 0.95 by default.
#' @param ... For a fit, settings of [predict()][predict.sedalith_fit],
#'   such as `seed`, `minimum_age` or `depth_unit`.
#' @return An object of class `sedalith_accumulation`, a list of
#'   \describe{
#'     \item{`depth`}{a data frame with one row per step of the grid: its
#'       `top`, `bottom` and middle `depth`, and the posterior `median`,
#'       `mean`, `lower` and `upper` (interval bounds) of the rate in years
#'       per depth unit, and the same of the inverse rate in depth units
#'       per year (`inverse_median`, `inverse_mean`, `inverse_lower`,
#'       `inverse_upper`);}
#'     \item{`age`}{a data frame of the same statistics by calendar `age`;}
#'     \item{`rates`}{the rates of every record (years per depth unit): a
#'       matrix `depth` of one row per record and one column per step, and
#'       a matrix `age` of one column per age;}
#'     \item{`depth_unit`}{the depth unit.}
#'   }
#'   The probability of the intervals is its attribute `"prob"`. It has
#'   methods for [print()], [plot()][plot.sedalith_accumulation] and
#'   [as.data.frame()] (`by = "depth"` or `"age"`), whose table has the
#'   attributes `prob`, `interval` (`"central"`) and `units` (of each
#'   column: yr per depth unit, and depth units per yr for the inverse).
#' @seealso [predict.sedalith_fit()], [accumulation_prior()]
#' @examples
#' core <- simulate_core(8, seed = 1)
#' fit <- fit_chronology(core, iterations = 3000, burn_in = 1000, seed = 1)
#' rates <- accumulation(fit, depths = seq(0, 40, by = 2), seed = 1)
#' rates
#' head(as.data.frame(rates, by = "age"))
#' plot(rates)
#' @export
accumulation <- function(x, depths = NULL, ages = NULL, prob = 0.95, ...) {
  if (inherits(x, "sedalith_fit")) {
    prediction <- stats::predict(x, depths = depths, ...)
  } else if (inherits(x, "sedalith_prediction")) {
    if (!is.null(depths)) {
      stop(paste0("`depths` are for a fit: a prediction has its own. ",
                  "Predict at those depths first, or pass the fit."),
           call. = FALSE)
    }
    check_no_dots(...)
    prediction <- x
  } else {
    stop(paste0("`x` must be a chronology fitted by fit_chronology() or a ",
                "prediction made from one by predict()."), call. = FALSE)
  }
  if (!is.numeric(prob) || length(prob) != 1L || !is.finite(prob) ||
      prob <= 0 || prob >= 1) {
    stop(paste0("`prob` must be a single probability strictly between 0 ",
                "and 1, such as 0.95 for 95% intervals."), call. = FALSE)
  }
  z <- prediction$depths
  k <- length(z)
  if (k < 2L) {
    stop("The rates need ages at 2 depths or more; predict at more depths.",
         call. = FALSE)
  }
  unit <- prediction_depth_unit(prediction)
  a <- prediction$ages
  top <- z[-k]
  bottom <- z[-1L]
  rate <- (a[, -1L, drop = FALSE] - a[, -k, drop = FALSE]) /
    rep(bottom - top, each = nrow(a))
  fit <- fit_entry(prediction$fit)
  hiatus <- depth_convert(fit$hiatus, fit_depth_unit(fit), unit)
  across <- vapply(seq_along(top), function(j) {
    any(top[j] < hiatus & hiatus <= bottom[j])
  }, logical(1))
  rate[, across] <- NA
  dimnames(rate) <- NULL

  ages <- if (is.null(ages)) {
    accumulation_default_ages(prediction$summary$median)
  } else {
    if (!is.numeric(ages) || !length(ages) || any(!is.finite(ages))) {
      stop("`ages` must be finite calendar ages (cal BP).", call. = FALSE)
    }
    sort(unique(as.double(ages)))
  }
  by_age <- accumulation_at_ages(a, rate, ages)

  probs <- interval_tails(prob)
  depth_table <- data.frame(depth = (top + bottom) / 2, top = top,
                            bottom = bottom, accumulation_statistics(rate, probs))
  age_table <- data.frame(age = ages, accumulation_statistics(by_age, probs))
  structure(list(depth = depth_table, age = age_table,
                 rates = list(depth = rate, age = by_age), depth_unit = unit),
            class = "sedalith_accumulation", prob = prob,
            chains = fit_chain_count(fit))
}

# About 100 round ages across the range of `medians`.
accumulation_default_ages <- function(medians) {
  span <- range(medians, na.rm = TRUE)
  if (!all(is.finite(span)) || span[1] == span[2]) return(span[1])
  steps <- c(1, 2, 5) * rep(10^(-2:6), each = 3)
  step <- steps[which(diff(span) / steps <= 100)[1]]
  seq(ceiling(span[1] / step), floor(span[2] / step)) * step
}

# Per record (row of `ages`, non-decreasing along the grid), the rate of
# the step in which its ages reach each of `at`: the step j with
# ages[j] <= at < ages[j + 1]; NA outside the record's ages.
accumulation_at_ages <- function(ages, rate, at) {
  out <- matrix(NA_real_, nrow(ages), length(at))
  for (r in seq_len(nrow(ages))) {
    a <- ages[r, ]
    # Ages beyond the reach of the curve are NA from the first one down.
    missing <- which(is.na(a))
    n <- if (length(missing)) missing[1] - 1L else length(a)
    if (n < 2L) next
    j <- findInterval(at, cummax(a[seq_len(n)]))
    inside <- j >= 1L & j < n
    out[r, inside] <- rate[r, j[inside]]
  }
  out
}

# Median, mean and interval bounds of the rates and of their inverse, per
# column, NA left out.
accumulation_statistics <- function(rate, probs) {
  stats <- function(x) {
    x <- x[!is.na(x)]
    if (!length(x)) return(rep(NA_real_, 4L))
    c(stats::median(x), mean(x), stats::quantile(x, probs, names = FALSE))
  }
  one <- t(apply(rate, 2L, stats))
  inverse <- t(apply(1 / rate, 2L, stats))
  if (!ncol(rate)) one <- inverse <- matrix(numeric(), 0L, 4L)
  out <- cbind(one, inverse)
  colnames(out) <- c("median", "mean", "lower", "upper", "inverse_median",
                     "inverse_mean", "inverse_lower", "inverse_upper")
  as.data.frame(out)
}

#' Plot accumulation rates by depth and by age
#'
#' Draws the posterior median and the central interval of the
#' accumulation rate, against depth and against calendar age.
#'
#' @param x A `sedalith_accumulation` from [accumulation()].
#' @param by `"both"` (two panels, the default), `"depth"` or `"age"`.
#' @param inverse If `TRUE`, the inverse rate (depth units per year) in
#'   place of years per depth unit.
#' @param col_band,col_median Colours of the interval and of the median.
#' @param main Title of each panel.
#' @param ... Further graphical parameters for [graphics::plot()].
#' @return The axis labels drawn, invisibly.
#' @seealso [accumulation()]
#' @examples
#' core <- simulate_core(8, seed = 1)
#' fit <- fit_chronology(core, iterations = 3000, burn_in = 1000, seed = 1)
#' rates <- accumulation(fit, seed = 1)
#' plot(rates)
#' plot(rates, by = "age", inverse = TRUE)
#' @export
plot.sedalith_accumulation <- function(x, by = c("both", "depth", "age"),
                                       inverse = FALSE, col_band = "grey80",
                                       col_median = "black", main = NULL, ...) {
  by <- match.arg(by)
  check_flag(inverse)
  unit <- x$depth_unit
  columns <- if (inverse) {
    c("inverse_median", "inverse_lower", "inverse_upper")
  } else {
    c("median", "lower", "upper")
  }
  ylab <- if (inverse) {
    sprintf("Accumulation rate (%s/yr)", unit)
  } else {
    sprintf("Accumulation rate (yr/%s)", unit)
  }
  panels <- if (by == "both") c("depth", "age") else by
  if (length(panels) > 1L) {
    old <- graphics::par(mfrow = c(1L, 2L))
    on.exit(graphics::par(old))
  }
  labels <- list()
  for (panel in panels) {
    table <- x[[panel]]
    across <- table[[panel]]
    values <- table[columns]
    finite <- unlist(values)
    finite <- finite[is.finite(finite)]
    xlab <- if (panel == "depth") sprintf("Depth (%s)", unit) else
      "Calendar age (cal yr BP)"
    graphics::plot(range(across), if (length(finite)) range(finite) else c(0, 1),
                   type = "n", xlab = xlab, ylab = ylab, main = main, las = 1,
                   ...)
    ok <- is.finite(values[[2]]) & is.finite(values[[3]])
    runs <- split(which(ok), cumsum(!ok)[ok])
    for (run in runs) {
      graphics::polygon(c(across[run], rev(across[run])),
                        c(values[[2]][run], rev(values[[3]][run])),
                        col = col_band, border = NA)
    }
    graphics::lines(across, ifelse(is.finite(values[[1]]), values[[1]], NA),
                    col = col_median, lwd = 1.5)
    labels[[panel]] <- c(x = xlab, y = ylab)
  }
  invisible(labels)
}
