#' Plot calibrated dates
#'
#' One panel per date: the calibration curve (radiocarbon age and its
#' one-sigma band against calendar age) over the range of the date, the
#' radiocarbon date as a normal density along the radiocarbon axis, and the
#' calibrated density (a kernel density estimate of the samples) along the
#' calendar axis, with its 95% highest-density region (see [hdi()]) marked
#' beneath it, one bar per range. The legend names the date's own curve
#' (and reservoir offset) and lists the ranges with their probabilities.
#' Several dates are drawn as a grid of panels.
#'
#' @param x A `sedalith_calibration` from [calibrate_dates()].
#' @param which Dates to draw: positions or lab codes; all by default.
#' @param prob Probability of the highest-density region that is marked.
#' @param col Fill colour of the calibrated density.
#' @param curve_col Colour of the calibration curve.
#' @param ... Further graphical parameters passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' cal <- calibrate_dates(c(2450, 4128), c(35, 65), id = c("A-1", "A-2"),
#'                        seed = 1)
#' plot(cal)
#' plot(cal, which = "A-2")
#' @export
plot.sedalith_calibration <- function(x, which = NULL, prob = 0.95,
                                      col = grDevices::adjustcolor("grey30", 0.5),
                                      curve_col = "steelblue4", ...) {
  check_probabilities(prob)
  if (length(prob) != 1L) {
    stop("`prob` must be a single probability.", call. = FALSE)
  }
  which <- select_dates(x, which)
  if (length(which) > 1L) {
    columns <- ceiling(sqrt(length(which)))
    old <- graphics::par(mfrow = c(ceiling(length(which) / columns), columns),
                         mar = c(4, 4, 2, 1) + 0.1)
    on.exit(graphics::par(old), add = TRUE)
  }
  for (j in which) plot_one_date(x, j, prob, col, curve_col, ...)
  invisible(x)
}

# Positions of the dates chosen by `which` (positions or lab codes).
select_dates <- function(x, which) {
  ids <- x$dates$id
  if (is.null(which)) return(seq_along(ids))
  if (is.character(which)) {
    unknown <- setdiff(which, ids)
    if (length(unknown)) {
      stop(sprintf("`which` names dates that are not in the calibration: %s.",
                   paste0("\"", unknown, "\"", collapse = ", ")),
           call. = FALSE)
    }
    return(match(which, ids))
  }
  if (!is.numeric(which) || !length(which) || anyNA(which) ||
      any(which != round(which)) || any(which < 1 | which > length(ids))) {
    stop(sprintf("`which` must be lab codes or positions from 1 to %d.",
                 length(ids)), call. = FALSE)
  }
  as.integer(which)
}

plot_one_date <- function(x, j, prob, col, curve_col, ...) {
  samples <- x$samples[, j]
  age <- x$dates$corrected_age[j]
  error <- x$dates$corrected_error[j]
  density <- stats::density(samples, bw = max(stats::bw.nrd0(samples), 1),
                            n = 1024, from = min(samples), to = max(samples))
  ranges <- density_ranges(samples, prob)

  spread <- diff(range(samples))
  xlim <- range(samples) + c(-0.15, 0.15) * max(spread, 50)
  # Each date on its own curve; a calendar date on none.
  curve <- x$curve_table
  own <- x$dates$curve[j]
  if (!is.null(own) && !is.null(x$curve_tables[[own]])) curve <- x$curve_tables[[own]]
  if (identical(own, "calendar")) curve <- curve[0, ]
  curve <- curve[curve$cal >= xlim[1] - 1 & curve$cal <= xlim[2] + 1, ]
  ylim <- range(age + c(-4, 4) * error, curve$c14 - curve$error,
                curve$c14 + curve$error)
  height <- diff(ylim)
  ticks <- pretty(ylim)
  ticks <- ticks[ticks >= ylim[1] & ticks <= ylim[2]]
  ylim[1] <- ylim[1] - 0.5 * height   # room for the calibrated density

  graphics::plot(NA, xlim = rev(xlim), ylim = ylim, xaxs = "i", yaxt = "n",
                 xlab = "Calendar age (cal BP)", ylab = "Radiocarbon age (14C BP)",
                 main = x$dates$id[j], ...)
  graphics::axis(2, at = ticks)
  graphics::polygon(c(curve$cal, rev(curve$cal)),
                    c(curve$c14 - curve$error, rev(curve$c14 + curve$error)),
                    col = grDevices::adjustcolor(curve_col, 0.3), border = NA)
  graphics::lines(curve$cal, curve$c14, col = curve_col)

  # The radiocarbon date along the left edge, the calibrated date along
  # the bottom, each scaled to a part of the panel.
  usr <- graphics::par("usr")
  c14 <- seq(age - 4 * error, age + 4 * error, length.out = 200)
  width <- 0.15 * abs(usr[2] - usr[1])
  left <- usr[1]
  graphics::polygon(left - c(0, stats::dnorm(c14, age, error) /
                               stats::dnorm(0, 0, error) * width, 0) *
                      sign(usr[1] - usr[2]),
                    c(c14[1], c14, c14[length(c14)]),
                    col = grDevices::adjustcolor("firebrick", 0.4), border = NA)
  base <- ylim[1]
  scale <- 0.4 * height / max(density$y)
  graphics::polygon(c(density$x[1], density$x, density$x[length(density$x)]),
                    base + c(0, density$y * scale, 0), col = col, border = NA)
  graphics::segments(ranges$lower, base + 0.02 * height, ranges$upper,
                     base + 0.02 * height, lwd = 3, lend = 1)
  graphics::legend("topright", bty = "n", cex = 0.8,
                   legend = calibration_legend(x, j, ranges, prob))
}

# The lines of a date's legend: the date as calibrated, its curve, and its
# highest-density ranges (at most four listed, else their span).
calibration_legend <- function(x, j, ranges, prob) {
  calendar <- identical(x$dates$curve[j], "calendar")
  date <- sprintf("%s %s %s %s", format_years(x$dates$corrected_age[j]),
                  text_plus_minus(),
                  format_years(round(x$dates$corrected_error[j], 1)),
                  if (calendar) "cal BP" else "14C BP")
  level <- text_percent(prob)
  shown <- if (nrow(ranges) <= 4L) {
    c(sprintf("%s highest density (cal BP):", level),
      sprintf("  %s", strsplit(ranges_text(ranges), ", ", fixed = TRUE)[[1]]))
  } else {
    sprintf("%s highest density: %d ranges, %s to %s cal BP", level,
            nrow(ranges), format_years(round(min(ranges$lower)) + 0),
            format_years(round(max(ranges$upper)) + 0))
  }
  c(date, date_curve_labels(x$dates[j, , drop = FALSE], x$curve), shown)
}
