#' Calendar ages of proxy samples
#'
#' Gives the age distribution of each depth at which a proxy (pollen,
#' charcoal, isotopes, ...) was measured: the posterior median, mean and a
#' central interval of its calendar age, and the draws themselves, one per
#' kept iteration of the fit, so that the age uncertainty can be carried
#' into any analysis of the proxy.
#'
#' From a fit, the ages are simulated at the proxy depths themselves by
#' [predict()][predict.sedalith_fit]. From a prediction, each draw's ages
#' are interpolated linearly between the depths it was predicted at, so the
#' proxy depths must lie within the prediction's depths; predict at every
#' centimetre (the default) or finer for proxies sampled between them.
#'
#' The rows follow `depths` as given, repeats and order kept, so that row
#' `i` belongs to the proxy sample at `depths[i]`.
#'
#' @param x A `sedalith_fit` from [fit_chronology()] or a
#'   `sedalith_prediction` from [predict()][predict.sedalith_fit].
#' @param depths Depths of the proxy samples, 0 or more, in the depth unit
#'   of the fit or prediction (cm by default).
#' @param prob Level of the central interval, strictly between 0 and 1: the
#'   interval runs from the `(1 - prob) / 2` to the `(1 + prob) / 2`
#'   quantile.
#' @param seed For a fit, `NULL` to draw from the session's random numbers
#'   or a whole number (see [predict()][predict.sedalith_fit]); not used
#'   for a prediction.
#' @param ... For a fit, passed on to [predict()][predict.sedalith_fit]
#'   (`minimum_age`, `coring_year`).
#' @return A data frame of class `sedalith_proxy_ages`, one row per element
#'   of `depths`: `depth`, and the `median`, `mean`, `lower` and `upper`
#'   ends of the interval of the calendar age (cal BP). Its attributes are
#'   `prob`, the level of the interval, `interval` (`"central"`), `units`
#'   (of each column), `chains`, the number of chains of the fit, and
#'   `draws`, the ages themselves: a matrix of one row per kept iteration
#'   of the fit (chain after chain) and one column per proxy depth (named
#'   by depth), in cal BP. Its [print()] method states the level and
#'   units; [as.data.frame()] gives the plain table, or with `draws = TRUE`
#'   the draws in long form (`chain`, `iteration`, `depth`, `value`).
#' @seealso [plot_proxies()] for the proxy on the age scale.
#' @examples
#' core <- simulate_core(6, accumulation_rate = 30, seed = 1)
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1)
#' ages <- proxy_ages(fit, depths = c(2.5, 7.5, 12.5, 17.5), seed = 1)
#' ages
#' dim(attr(ages, "draws"))
#' # From a prediction every cm, interpolated between its depths.
#' proxy_ages(predict(fit, seed = 1), c(2.5, 7.5), prob = 0.68)
#' @export
proxy_ages <- function(x, depths, prob = 0.95, seed = NULL, ...) {
  prob <- check_interval_prob(prob)
  depths <- proxy_check_depths(depths)
  if (inherits(x, "sedalith_fit")) {
    unique_depths <- sort(unique(depths))
    prediction <- stats::predict(x, depths = unique_depths, seed = seed, ...)
    draws <- prediction$ages[, match(depths, unique_depths), drop = FALSE]
    fit <- prediction$fit
    unit <- prediction_depth_unit(prediction)
  } else if (inherits(x, "sedalith_prediction")) {
    if (...length()) {
      stop(paste0("Arguments in `...` are passed on to predict() for a fit; ",
                  "a prediction has its settings already."), call. = FALSE)
    }
    draws <- proxy_interpolate(x$ages, x$depths, depths)
    fit <- fit_entry(x$fit)
    unit <- prediction_depth_unit(x)
  } else {
    stop(paste0("`x` must be a chronology fitted by fit_chronology() or a ",
                "prediction made from one by predict()."), call. = FALSE)
  }
  colnames(draws) <- prediction_depth_text(depths)
  proxy_table(draws, depths, prob, unit, fit_chain_count(fit))
}

proxy_check_depths <- function(depths, arg = "depths") {
  if (!is.numeric(depths) || !length(depths)) {
    stop(sprintf("`%s` must be a numeric vector of depths in cm.", arg),
         call. = FALSE)
  }
  bad <- which(!is.finite(depths) | depths < 0)
  if (length(bad)) {
    stop(sprintf(paste0("`%s` must be finite depths of 0 cm or more; ",
                        "element%s %s %s not."), arg,
                 if (length(bad) == 1L) "" else "s",
                 text_and(utils::head(bad, 6L)),
                 if (length(bad) == 1L) "is" else "are"), call. = FALSE)
  }
  as.double(depths)
}

# Each row of `ages` (draws x `at` depths, sorted) interpolated linearly to
# `depths`, which must lie within range(at).
proxy_interpolate <- function(ages, at, depths) {
  outside <- depths < min(at) | depths > max(at)
  if (any(outside)) {
    stop(sprintf(paste0("The prediction was made from %s to %s cm, and ",
                        "%s cm lie%s outside it. Predict at depths that ",
                        "span the proxy samples, or pass the fit itself."),
                 format(min(at)), format(max(at)),
                 text_and(format(utils::head(depths[outside], 6L),
                                       trim = TRUE)),
                 if (sum(outside) == 1L) "s" else ""), call. = FALSE)
  }
  if (length(at) == 1L) {
    return(ages[, rep(1L, length(depths)), drop = FALSE])
  }
  i <- pmin(findInterval(depths, at), length(at) - 1L)
  w <- (depths - at[i]) / (at[i + 1L] - at[i])
  lower <- ages[, i, drop = FALSE]
  upper <- ages[, i + 1L, drop = FALSE]
  out <- lower + sweep(upper - lower, 2L, w, `*`)
  # Exactly the predicted ages at the predicted depths.
  exact <- w == 0
  out[, exact] <- lower[, exact]
  out
}

proxy_table <- function(draws, depths, prob, unit = "cm", chains = 1L) {
  tails <- c((1 - prob) / 2, (1 + prob) / 2)
  stats <- apply(draws, 2L, function(a) {
    a <- a[!is.na(a)]
    if (!length(a)) return(rep(NA_real_, 4L))
    c(stats::median(a), mean(a), stats::quantile(a, tails, names = FALSE))
  })
  stats <- matrix(stats, nrow = 4L)
  structure(data.frame(depth = depths, median = stats[1, ], mean = stats[2, ],
                       lower = stats[3, ], upper = stats[4, ]),
            class = c("sedalith_proxy_ages", "data.frame"), prob = prob,
            interval = "central",
            units = c(depth = unit, median = "cal BP", mean = "cal BP",
                      lower = "cal BP", upper = "cal BP"),
            draws = draws, chains = chains)
}

#' Plot a proxy against calendar age with its age uncertainty
#'
#' Draws a proxy series measured down a core against the calendar ages of
#' its depths from a fitted chronology. With `type = "ghost"`, the age
#' uncertainty is shown as a greyscale image: for every draw of the
#' chronology the series is laid on that draw's ages, and the image shows,
#' at each age, how often the series passes through each value (darker is
#' more often; each age column is scaled to its own maximum). With `type =
#' "interval"`, each sample is drawn at its median age with a horizontal bar
#' over its interval. Both draw the series at the median ages as a line.
#'
#' Rows of `data` whose depth or value is missing are left out.
#'
#' @param fit A `sedalith_fit` from [fit_chronology()], or a prediction from
#'   it (see [proxy_ages()]).
#' @param data A data frame of proxy measurements, one row per sample.
#' @param variable Name of the column of `data` to plot (numeric).
#' @param depth Name of the column of `data` holding the depths (cm).
#' @param type `"ghost"` or `"interval"`; see Details.
#' @param prob Level of the intervals of `type = "interval"`, and of the age
#'   range shown.
#' @param units Units of the proxy, shown on its axis, or `NULL`.
#' @param seed Passed on to [proxy_ages()] for a fit.
#' @param draws At most this many draws of the chronology make the ghost,
#'   spread evenly over the fit's.
#' @param resolution Number of ages and of values of the ghost's image.
#' @param col_median Colour of the line of the series at its median ages.
#' @param col_ghost Colours of the ghost, from the least to the most often.
#' @param xlim,ylim,xlab,ylab,main Axis ranges, labels and title; `xlab`
#'   and `ylab` by default name the units.
#' @param ... Further graphical parameters for [graphics::plot.window()] and
#'   the axes, such as `cex.axis`.
#' @return Invisibly, a list of `ages`, the [proxy_ages()] of the samples,
#'   in the order of `data`'s rows that were kept, `values`, the proxy
#'   values, and for the ghost `ghost`, the image as a list of `x` (ages,
#'   cal BP), `y` (proxy values) and `z` (relative frequency, `NA` where
#'   none).
#' @seealso [proxy_ages()]
#' @examples
#' core <- simulate_core(8, accumulation_rate = 30, seed = 2)
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1)
#' proxy <- data.frame(depth = seq(1, 40, by = 1))
#' proxy$d18O <- sin(proxy$depth / 4) + rnorm(nrow(proxy), sd = 0.1)
#' plot_proxies(fit, proxy, "d18O", units = "permil", seed = 1)
#' plot_proxies(fit, proxy, "d18O", type = "interval", seed = 1)
#' @export
plot_proxies <- function(fit, data, variable, depth = "depth",
                         type = c("ghost", "interval"), prob = 0.95,
                         units = NULL, seed = NULL, draws = 1000,
                         resolution = 200, col_median = "firebrick",
                         col_ghost = grDevices::grey.colors(64, start = 0.92,
                                                            end = 0.05),
                         xlim = NULL, ylim = NULL,
                         xlab = "Calendar age (cal yr BP)", ylab = NULL,
                         main = NULL, ...) {
  type <- match.arg(type)
  prob <- check_interval_prob(prob)
  draws <- check_count(draws, min = 2L)
  resolution <- check_count(resolution, min = 10L)
  if (!is.data.frame(data)) {
    stop("`data` must be a data frame of proxy measurements, one row per sample.",
         call. = FALSE)
  }
  for (column in list(list(variable, "variable"), list(depth, "depth"))) {
    check_string(column[[1]], column[[2]])
    if (!column[[1]] %in% names(data)) {
      stop(sprintf("`%s` = \"%s\" is not a column of `data`; its columns are %s.",
                   column[[2]], column[[1]],
                   text_and(sprintf("\"%s\"", names(data)))),
           call. = FALSE)
    }
    if (!is.numeric(data[[column[[1]]]])) {
      stop(sprintf("Column \"%s\" of `data` must be numeric.", column[[1]]),
           call. = FALSE)
    }
  }
  keep <- !is.na(data[[depth]]) & !is.na(data[[variable]])
  if (sum(keep) < 2L) {
    stop(sprintf(paste0("`data` needs at least two samples with both a ",
                        "depth and a value of \"%s\"."), variable),
         call. = FALSE)
  }
  values <- as.double(data[[variable]][keep])
  at <- proxy_check_depths(data[[depth]][keep], "depth")
  ages <- proxy_ages(fit, at, prob = prob, seed = seed)
  if (is.null(ylab)) {
    ylab <- if (is.null(units)) variable else sprintf("%s (%s)", variable, units)
  }
  order <- order(at, ages$median)
  a <- attr(ages, "draws")[, order, drop = FALSE]
  v <- values[order]
  m <- ages$median[order]
  if (is.null(xlim)) xlim <- range(ages$lower, ages$upper, na.rm = TRUE)
  if (is.null(ylim)) ylim <- range(v)
  if (diff(ylim) == 0) ylim <- ylim + c(-0.5, 0.5)

  ghost <- NULL
  if (type == "ghost") {
    rows <- unique(round(seq(1, nrow(a), length.out = min(draws, nrow(a)))))
    ghost <- proxy_ghost(a[rows, , drop = FALSE], v, sort(xlim), ylim,
                         resolution)
  }
  graphics::par(mar = c(4.5, 4.5, if (is.null(main)) 1.5 else 3.5, 1.5))
  grDevices::dev.hold()
  on.exit(grDevices::dev.flush(), add = TRUE)
  graphics::plot.new()
  graphics::plot.window(xlim = xlim, ylim = ylim, ...)
  if (type == "ghost") {
    graphics::image(ghost$x, ghost$y, ghost$z, col = col_ghost, add = TRUE,
                    useRaster = TRUE)
  } else {
    i <- is.finite(ages$lower) & is.finite(ages$upper)
    graphics::segments(ages$lower[i], values[i], ages$upper[i], values[i],
                       col = "grey55", lwd = 1.5)
    graphics::points(ages$median, values, pch = 19, cex = 0.6,
                     col = col_median)
  }
  graphics::lines(m, v, col = col_median, lwd = 1.2)
  graphics::axis(1, ...)
  graphics::axis(2, las = 1, ...)
  graphics::box()
  graphics::title(main = main, xlab = xlab, ylab = ylab)
  invisible(list(ages = ages, values = values, ghost = ghost))
}

# The ghost of a series: `ages` (draws x samples, each row in depth order)
# and the samples' `values`; per draw the series is interpolated at a grid
# of ages, and the values it takes there counted in bins. Each age column
# is scaled to its largest count; empty cells are NA.
proxy_ghost <- function(ages, values, xlim, ylim, resolution) {
  x <- seq(xlim[1], xlim[2], length.out = resolution)
  breaks <- seq(ylim[1], ylim[2], length.out = resolution + 1L)
  y <- (breaks[-1] + breaks[-length(breaks)]) / 2
  counts <- numeric(resolution * resolution)
  for (k in seq_len(nrow(ages))) {
    a <- ages[k, ]
    ok <- !is.na(a)
    if (sum(ok) < 2L) next
    a <- cummax(a[ok])
    vk <- values[ok]
    i <- findInterval(x, a)
    inside <- i >= 1L & i < length(a)
    if (!any(inside)) next
    i <- i[inside]
    span <- a[i + 1L] - a[i]
    w <- ifelse(span > 0, (x[inside] - a[i]) / span, 0)
    value <- vk[i] + w * (vk[i + 1L] - vk[i])
    bin <- findInterval(value, breaks, all.inside = TRUE)
    cell <- which(inside) + resolution * (bin - 1L)
    counts <- counts + tabulate(cell, resolution * resolution)
  }
  z <- matrix(counts, resolution, resolution)
  top <- apply(z, 1L, max)
  z <- z / ifelse(top > 0, top, 1)
  z[z == 0] <- NA
  list(x = x, y = y, z = z)
}
