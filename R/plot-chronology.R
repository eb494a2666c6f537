#' Plot a chronology: the age-depth figure
#'
#' Draws the age-depth model of a core: calendar age (cal BP) across,
#' depth (cm) down, the calibrated density of each radiocarbon date drawn
#' at its depth, and the posterior median and a credible band of the
#' predicted ages. Dates whose posterior probability of being an outlier
#' (of either kind) exceeds `outlier_threshold` are drawn in another colour.
#' Slumps are drawn as light bands across the figure and hiatuses as
#' dashed lines.
#' With `type = "parameters"`, shows instead, for each section, the
#' posterior of the accumulation rate the core had (yr per depth unit), of
#' the model's accumulation mean and of the variability of the
#' accumulation as the coefficient of variation of the age over 1 depth
#' unit (see [accumulation_prior()]), each with its prior over it (drawn
#' from the priors where it is not a gamma density; a vague prior is
#' named in the legend, not drawn), and with `type = "trace"` the
#' trace of the kept iterations of a few dated depths (the top, the bottom
#' and two between) and of the model's accumulation mean (yr/cm) and dispersion,
#' each chain of a fit of several chains in its own colour, named in a
#' legend below the panels: chains that have mixed overlap, a chain that
#' stays apart or runs flat has not (see [diagnose()]).
#'
#' The calibrated density of a date is computed on the curve's annual grid
#' from the date alone, as the density of its radiocarbon age given each
#' calendar age, with the errors of the date and the curve combined. For a
#' fit, the ages are predicted on the default grid of depths by
#' [predict()][predict.sedalith_fit], which draws from the session's random
#' numbers; pass a prediction to control them.
#'
#' The figure sets the margins with [graphics::par()] and leaves them so:
#' [graphics::points()], [graphics::lines()] and the like then add to it
#' in its coordinates, calendar age as `x` and depth as `y`, such as
#' `lines(true_age, depth)` for a core of known ages.
#'
#' @param x A `sedalith_fit` from [fit_chronology()], or a
#'   `sedalith_prediction` from [predict()][predict.sedalith_fit].
#' @param prediction For a fit, a prediction from it to draw; by default
#'   one is made.
#' @param type `"age-depth"` for the age-depth figure, `"parameters"` for
#'   the accumulation parameters, `"trace"` for trace plots.
#' @param prob The level of the central credible band, 0.95 by default.
#' @param probs Deprecated: the two probabilities of a central band; give
#'   `prob` instead.
#' @param outlier_threshold Dates more likely than this to be an outlier
#'   are marked.
#' @param date_height Half-height of the tallest part of a date's density,
#'   as a share of the depth axis.
#' @param col_marine Colour of the dates calibrated on Marine20.
#' @param col_dates,col_outliers Colours of the dates and of the marked
#'   outliers.
#' @param col_band,col_median Colours of the credible band and of the
#'   median line.
#' @param legend Position of the legend (see [graphics::legend()]), or
#'   `NULL` for none.
#' @param xlim,ylim,xlab,ylab,main Axis ranges (`ylim` from top to bottom),
#'   axis labels and title; by default `ylab` is "Depth" with the depth
#'   unit of the prediction.
#' @param ... Further graphical parameters for [graphics::plot.window()]
#'   and the axes, such as `cex.axis`.
#' @return `x`, invisibly.
#' @seealso [fit_chronology()], [predict.sedalith_fit()]
#' @examples
#' core <- system.file("extdata", "MSB2K_combined_untied_dets.txt",
#'                     package = "sedalith")
#' dates <- read.table(core, header = TRUE)[1:8, ]
#' fit <- fit_chronology(dates, iterations = 3000, burn_in = 500,
#'                       thinning = 5, seed = 1)
#' ages <- predict(fit, seed = 1)
#' plot(ages)
#' plot(fit, prediction = ages, outlier_threshold = 0.1)
#' plot(fit, type = "parameters")
#' plot(fit, type = "trace")
#' @export
plot.sedalith_fit <- function(x, prediction = NULL,
                              type = c("age-depth", "parameters", "trace"),
                              prob = 0.95,
                              outlier_threshold = 0.5, date_height = 0.015,
                              col_dates = grDevices::rgb(0.1, 0.3, 0.75, 0.55),
                              col_outliers = grDevices::rgb(0.85, 0.1, 0.1, 0.65),
                              col_marine = grDevices::rgb(0, 0.55, 0.55, 0.55),
                              col_band = "grey80", col_median = "black",
                              legend = "topright", xlim = NULL, ylim = NULL,
                              xlab = "Calendar age (cal yr BP)",
                              ylab = NULL, main = NULL, probs = NULL, ...) {
  type <- match.arg(type)
  fit <- x
  x <- fit_entry(x, "x")
  if (type == "parameters") {
    chronology_plot_parameters(x, main = main)
    return(invisible(fit))
  }
  if (type == "trace") {
    chronology_plot_trace(x, main = main)
    return(invisible(fit))
  }
  if (is.null(prediction)) {
    prediction <- stats::predict(x)
  } else if (!inherits(prediction, "sedalith_prediction")) {
    stop("`prediction` must be a prediction made by predict() from the fit.",
         call. = FALSE)
  }
  if (is.null(ylab)) {
    ylab <- sprintf("Depth (%s)", prediction_depth_unit(prediction))
  }
  prob <- interval_prob(prob, probs, "plot()")
  chronology_plot_age_depth(x, prediction, prob = prob,
                            outlier_threshold = outlier_threshold,
                            date_height = date_height, col_dates = col_dates,
                            col_outliers = col_outliers,
                            col_marine = col_marine, col_band = col_band,
                            col_median = col_median, legend = legend,
                            xlim = xlim, ylim = ylim, xlab = xlab, ylab = ylab,
                            main = main, ...)
  invisible(fit)
}

#' @rdname plot.sedalith_fit
#' @export
plot.sedalith_prediction <- function(x, ...) {
  plot.sedalith_fit(x$fit, prediction = x, ...)
  invisible(x)
}

# Calibrated density of one date on the curve's grid (its calendar years,
# from -5 BP for the pre-bomb curves; curve_grid()), summing to 1: the density of
# the radiocarbon age given each calendar age, with the errors of date and
# curve combined (curve_grid_density()). The curve is a fit's (its values,
# or a bundled curve's name), or one of the curve layer.
chronology_date_density <- function(age, error, curve) {
  if (is.null(curve$c14)) curve <- curve_of_fit(curve)
  if (is.null(curve$first_year)) curve$first_year <- curve_first_year
  curve_grid_density(age, error, curve)$density
}

chronology_plot_age_depth <- function(fit, prediction, prob,
                                      outlier_threshold, date_height,
                                      col_dates, col_outliers, col_marine,
                                      col_band, col_median, legend, xlim,
                                      ylim, xlab,
                                      ylab, main, ...) {
  chronology_check_plot_settings(outlier_threshold, date_height)
  unit <- prediction_depth_unit(prediction)
  dated <- chronology_plot_dates(fit, unit)
  dates <- dated$dates
  shapes <- dated$shapes
  marine <- dated$marine
  outlier <- pmax(colMeans(fit_draws(fit, "outlier1")),
                  colMeans(fit_draws(fit, "outlier2"))) >
    outlier_threshold

  band <- chronology_prediction_table(prediction, prob)
  band <- band[is.finite(band$lower) & is.finite(band$upper), , drop = FALSE]
  lower <- band$lower
  upper <- band$upper
  if (is.null(xlim)) {
    xlim <- range(lower, upper, unlist(lapply(shapes, `[[`, "age")))
  }
  if (is.null(ylim)) {
    ylim <- rev(range(prediction$depths, dates$depth))
  }
  span <- abs(diff(ylim))
  if (span == 0) span <- 1
  half <- date_height * span

  # The margins are left as set, so that what is added to the figure
  # afterwards lands in its coordinates.
  graphics::par(mar = c(4.5, 4.5, if (is.null(main)) 1.5 else 3.5, 1.5))
  grDevices::dev.hold()
  on.exit(grDevices::dev.flush(), add = TRUE)
  graphics::plot.new()
  graphics::plot.window(xlim = xlim, ylim = ylim, ...)
  breaks <- chronology_plot_breaks(fit, unit)
  graphics::polygon(c(lower, rev(upper)), c(band$depth, rev(band$depth)),
                    col = col_band, border = NA)
  for (i in seq_along(shapes)) {
    s <- shapes[[i]]
    graphics::polygon(c(s$age, rev(s$age)),
                      dates$depth[i] + c(-half * s$height, rev(half * s$height)),
                      col = if (outlier[i]) col_outliers
                            else if (marine[i]) col_marine else col_dates,
                      border = NA)
  }
  graphics::lines(band$median, band$depth, col = col_median, lwd = 1.5)
  graphics::axis(1, ...)
  graphics::axis(2, las = 1, ...)
  graphics::box()
  graphics::title(main = main, xlab = xlab, ylab = ylab)
  if (!is.null(legend)) {
    chronology_age_depth_legend(legend, prob, outlier_threshold,
                                any(marine & !outlier), any(outlier),
                                breaks, col_dates, col_outliers, col_marine,
                                col_band, col_median)
  }
  invisible()
}

chronology_check_plot_settings <- function(outlier_threshold, date_height) {
  if (!is.numeric(outlier_threshold) || length(outlier_threshold) != 1L ||
      is.na(outlier_threshold) || outlier_threshold < 0 || outlier_threshold > 1) {
    stop("`outlier_threshold` must be a probability between 0 and 1.",
         call. = FALSE)
  }
  if (!is.numeric(date_height) || length(date_height) != 1L ||
      !is.finite(date_height) || date_height <= 0) {
    stop("`date_height` must be a positive number, a share of the depth axis.",
         call. = FALSE)
  }
}

# The fit's dates in the depth unit `unit`, the shape of each date's
# calibrated density (calendar ages and heights, the tallest 1), and
# which dates are marine.
chronology_plot_dates <- function(fit, unit) {
  dates <- fit$dates
  dates$depth <- depth_convert(dates$depth, fit_depth_unit(fit), unit)
  # Each date on its own curve after its reservoir offset; a calendar date
  # as its normal density.
  key <- if (is.null(dates$curve)) rep("", nrow(dates)) else dates$curve
  corrected <- chronology_corrected_dates(dates)
  marine <- key == "marine20" |
    (key == "" & identical(fit$curve$name, "Marine20"))
  curves <- lapply(fit$curves, curve_of_fit)
  shapes <- lapply(seq_len(nrow(dates)), function(i) {
    if (key[i] == "calendar") {
      years <- seq(floor(dates$age[i] - 5 * dates$error[i]),
                   ceiling(dates$age[i] + 5 * dates$error[i]))
      density <- stats::dnorm(years, dates$age[i], dates$error[i])
      return(list(age = years, height = density / max(density)))
    }
    on <- curve_of_key(key[i], curve_of_fit(fit$curve), curves)
    # Per year, on cells of a year or (post-bomb) finer.
    grid <- curve_grid_density(corrected$age[i], corrected$error[i], on)
    years <- grid$cal
    density <- grid$density / grid$width
    density <- density / max(density)
    keep <- which(density > 1e-3)
    keep <- seq(min(keep), max(keep))
    list(age = years[keep], height = density[keep])
  })
  list(dates = dates, shapes = shapes, marine = marine)
}

# Slumps drawn as light bands across the figure, hiatuses as dashed
# lines, in the depth unit `unit`; which of them the figure has and the
# slumps' colour, for the legend.
chronology_plot_breaks <- function(fit, unit) {
  slump <- fit$slump
  col_slump <- grDevices::rgb(0.85, 0.65, 0.2, 0.25)
  if (NROW(slump)) {
    graphics::rect(graphics::par("usr")[1],
                   depth_convert(slump$top, fit_depth_unit(fit), unit),
                   graphics::par("usr")[2],
                   depth_convert(slump$bottom, fit_depth_unit(fit), unit),
                   col = col_slump, border = NA)
  }
  hiatus <- depth_convert(fit$hiatus, fit_depth_unit(fit), unit)
  if (length(hiatus)) graphics::abline(h = hiatus, lty = 2, col = "grey40")
  list(slump = NROW(slump) > 0, hiatus = length(hiatus) > 0,
       col_slump = col_slump)
}

chronology_age_depth_legend <- function(legend, prob, outlier_threshold,
                                        marine, outlier, breaks, col_dates,
                                        col_outliers, col_marine, col_band,
                                        col_median) {
  interval <- round(100 * prob, 1)
  labels <- c("Calibrated date", sprintf("%s%% credible interval", interval),
              "Median age")
  fills <- c(col_dates, col_band, NA)
  lines <- c(NA, NA, 1)
  if (marine) {
    labels <- append(labels, "Marine date", 1)
    fills <- append(fills, col_marine, 1)
    lines <- append(lines, NA, 1)
  }
  if (outlier) {
    labels <- append(labels, sprintf("Outlier (P > %s)",
                                     format(outlier_threshold)), 1)
    fills <- append(fills, col_outliers, 1)
    lines <- append(lines, NA, 1)
  }
  colours <- c(rep(NA, length(labels) - 1L), col_median)
  if (breaks$slump) {
    labels <- c(labels, "Slump")
    fills <- c(fills, breaks$col_slump)
    lines <- c(lines, NA)
    colours <- c(colours, NA)
  }
  if (breaks$hiatus) {
    labels <- c(labels, "Hiatus")
    fills <- c(fills, NA)
    lines <- c(lines, 2)
    colours <- c(colours, "grey40")
  }
  graphics::legend(legend, legend = labels, fill = fills, border = NA,
                   lty = lines, lwd = ifelse(is.na(lines), NA, 1.5),
                   col = colours,
                   bty = "n", inset = 0.02, x.intersp = 0.8,
                   cex = 0.85, seg.len = 1.5)
}

# Histograms of the posterior of each section's accumulation rate (the
# rate the core had), of the model's accumulation mean and of the CV of
# the age accumulated over 1 depth unit (from the mean and dispersion),
# each with its prior over it: the gamma density of the accumulation
# mean, and for the others the density of draws from the priors (a vague
# prior, improper in effect, is named in the legend and not drawn).
# Returns the axis labels and legends, invisibly.
chronology_plot_parameters <- function(fit, main = NULL,
                                       rate_label = "Model's accumulation mean") {
  rate <- as.matrix(fit_draws(fit, "accumulation_rate"))
  dispersion <- as.matrix(fit_draws(fit, "dispersion"))
  core_rate <- fit_section_rates(fit)
  labels <- chronology_section_labels(fit)
  unit <- fit_depth_unit(fit)
  given <- fit$priors
  prior_of <- function(parameter, s) {
    prior <- if (!is.null(given)) given[[parameter]][[s]]
    if (prior_is_vague(prior)) NULL else prior
  }
  old <- graphics::par(mfrow = c(ncol(rate), 3))
  on.exit(graphics::par(old))
  shown <- list()
  panel <- function(values, prior, xlab, ylab, density_of = NULL, text = NULL) {
    values <- values[is.finite(values)]
    h <- graphics::hist(if (length(values)) values else 0, breaks = 30,
                        plot = FALSE)
    xlim <- range(h$breaks)
    if (!is.null(density_of)) {
      # A prior far wider than the posterior is shown over five times the
      # posterior's range, so that both can be seen.
      width <- diff(xlim)
      xlim <- range(xlim, density_of$range)
      if (width > 0 && diff(xlim) > 5 * width) {
        centre <- mean(range(h$breaks))
        xlim <- c(max(xlim[1], centre - 2.5 * width),
                  min(xlim[2], centre + 2.5 * width))
      }
    }
    x <- seq(xlim[1], xlim[2], length.out = 400)
    density <- if (!is.null(density_of)) density_of$at(x)
    # Room above the tallest bar for the legend.
    ylim <- c(0, 1.3 * max(h$density, density[is.finite(density)]))
    graphics::plot(h, freq = FALSE, col = "grey80", border = "white",
                   xlim = xlim, ylim = ylim, main = main, xlab = xlab,
                   ylab = ylab, las = 1)
    legend <- c("Posterior", if (is.null(density_of)) {
      "Prior: vague (not drawn)"
    } else text)
    if (!is.null(density_of)) graphics::lines(x, density, col = "firebrick", lwd = 2)
    graphics::legend("topright", legend = legend, fill = c("grey80", NA),
                     border = NA, lty = c(NA, if (is.null(density_of)) NA else 1),
                     lwd = c(NA, 2), col = c(NA, "firebrick"), bty = "n",
                     cex = 0.8)
    shown[[length(shown) + 1L]] <<- list(xlab = xlab, ylab = ylab,
                                         legend = legend)
  }
  rate_unit <- sprintf("yr/%s", unit)
  for (s in seq_len(ncol(rate))) {
    pm <- prior_of("accumulation", s)
    pd <- prior_of("dispersion", s)
    draws <- if (!is.null(pm) && !is.null(pd)) prior_draws(fit, s, pm, pd)
    panel(core_rate[, s], NULL,
          sprintf("Accumulation rate (%s)%s", rate_unit, labels[s]),
          sprintf("Density (per %s)", rate_unit),
          if (!is.null(draws)) draws_density(draws$rate), "Prior, drawn")
    panel(rate[, s], NULL,
          sprintf("%s (%s)%s", rate_label, rate_unit, labels[s]),
          sprintf("Density (per %s)", rate_unit),
          if (!is.null(pm)) list(
            range = stats::qgamma(c(0.005, 0.995), pm$shape, rate = pm$rate),
            at = function(x) stats::dgamma(x, pm$shape, rate = pm$rate)),
          if (!is.null(pm)) sprintf("Prior: gamma, mean %s, shape %s",
                                    format(signif(pm$mean, 3)),
                                    format(signif(pm$shape, 4))))
    panel(accumulation_cv(rate[, s], dispersion[, s], 1, unit), NULL,
          sprintf("CV of the age over 1 %s%s", unit, labels[s]), "Density",
          if (!is.null(draws)) draws_density(draws$cv), "Prior, drawn")
  }
  invisible(shown)
}

# Draws from the priors of section `s` of a fit (made with a seed of their
# own, the session's random numbers left alone): the rate the section
# would have over its depths (its intervals' increments, the extra one of
# each included; under the gamma model, the process over the section's
# depth) and the CV of the age over 1 depth unit.
prior_draws <- function(fit, s, pm, pd, n = 20000L) {
  unit <- fit_depth_unit(fit)
  ends <- section_ends(fit)
  structure <- fit$structure
  if (is.null(structure)) return(NULL)
  j <- which(structure$section == s)
  h <- cm_to_m(sum(diff(structure$node_depth)[j]))
  span <- ends$bottom[s] - ends$top[s]
  with_seed(1L, {
    rate <- stats::rgamma(n, pm$shape, rate = pm$rate)
    d <- stats::rgamma(n, pd$shape, rate = pd$rate)
    m <- yr_unit_to_kyr_m(rate, unit)
    years <- kyr_to_years(if (identical(fit_accumulation_model(fit), "gamma")) {
      # The gamma process over the section's depth.
      stats::rgamma(n, m^0.8 * h / d, scale = d * m^0.2)
    } else {
      count <- stats::rpois(n, pmin(m^0.8 * h / (0.8 * d), 1e9))
      stats::rgamma(n, 4 * (length(j) + count), scale = 0.2 * d * m^0.2)
    })
    list(rate = if (span > 0) years / span else rep(NA_real_, n),
         cv = accumulation_cv(rate, d, 1, unit))
  })
}

# A density of draws over the range where most of them lie.
draws_density <- function(x) {
  x <- x[is.finite(x)]
  if (length(x) < 2L) return(NULL)
  range <- stats::quantile(x, c(0.005, 0.99), names = FALSE)
  kept <- x[x >= range[1] & x <= range[2]]
  estimate <- stats::density(kept, from = range[1], to = range[2], n = 512)
  share <- length(kept) / length(x)
  list(range = range,
       at = function(at) share * stats::approx(estimate$x, estimate$y, at, rule = 1)$y)
}

# Trace plots of up to four dated depths and the two accumulation
# parameters, one colour per chain, with a legend of the chains below the
# panels. Returns the axis labels and the legend, invisibly.
chronology_plot_trace <- function(fit, main = NULL) {
  chains <- fit_chains(fit)
  n <- nrow(fit$dates)
  shown <- unique(round(seq(1, n, length.out = min(n, 4L))))
  s <- fit$settings
  first <- (s$burn_in %/% s$thinning + 1) * s$thinning
  iteration <- first + s$thinning * (seq_len(nrow(chains[[1]]$ages)) - 1L)
  k <- length(chains)
  colours <- grDevices::hcl.colors(max(2L, k), "Dark 3")[seq_len(k)]
  panels <- c(lapply(shown, function(j) list(
    values = lapply(chains, function(ch) ch$ages[, j]),
    label = sprintf("Age at %s %s (cal BP)",
                    format(fit$dates$depth[j], trim = TRUE), fit_depth_unit(fit)),
    title = fit$dates$id[j])),
    # The first section's parameters, for a core of several.
    list(list(values = lapply(chains, function(ch) as.matrix(ch$accumulation_rate)[, 1]),
              label = sprintf("Accumulation mean (yr/%s)", fit_depth_unit(fit)),
              title = "model's accumulation mean"),
         list(values = lapply(chains, function(ch) as.matrix(ch$dispersion)[, 1]),
              label = "Dispersion", title = "dispersion")))
  chain_names <- if (k > 1L) sprintf("chain %d", seq_len(k))
  old <- graphics::par(mfrow = grDevices::n2mfrow(length(panels)),
                       mar = c(4, 4.5, 2, 1),
                       oma = c(if (k > 1L) 2 else 0, 0,
                               if (is.null(main)) 0 else 2, 0))
  on.exit(graphics::par(old))
  for (panel in panels) {
    graphics::plot(range(iteration), range(unlist(panel$values)), type = "n",
                   xlab = "Iteration", ylab = panel$label, main = panel$title,
                   las = 1)
    for (chain in seq_len(k)) {
      graphics::lines(iteration, panel$values[[chain]], col = colours[chain])
    }
  }
  if (!is.null(main)) graphics::mtext(main, outer = TRUE, font = 2)
  if (k > 1L) {
    # In the bottom outer margin, in the last panel's coordinates.
    graphics::legend(graphics::grconvertX(0.5, "ndc", "user"),
                     graphics::grconvertY(0, "ndc", "user"),
                     legend = chain_names, col = colours, lty = 1, lwd = 2,
                     horiz = TRUE, bty = "n", xjust = 0.5, yjust = 0,
                     xpd = NA, cex = 1.1, seg.len = 1.5)
  }
  invisible(list(labels = vapply(panels, `[[`, "", "label"),
                 legend = chain_names))
}
