#' Highest-density interval of a sample, or ranges of calibrated dates
#'
#' For a numeric sample, the shortest interval that holds a proportion
#' `prob` of its values: of all the intervals from one sorted value to the
#' one `ceiling(prob * n) - 1` places further on, the narrowest (the first
#' of them if several are equally narrow). For a unimodal distribution it
#' estimates the highest-density interval; for a multimodal one (many
#' calibrated radiocarbon dates) it is the shortest single interval, which
#' may span low-density gaps between the modes.
#'
#' For a calibration from [calibrate_dates()], the highest-density region
#' of each date as one or more ranges, each with the probability it holds,
#' as calibrated dates are usually reported: the calendar ages where the
#' density of the date's samples is highest, together holding `prob`. The
#' density is a kernel density estimate of the samples on a grid of 4096
#' points, with a normal kernel of a quarter of the normal reference
#' bandwidth ([stats::bw.nrd0()]) of the whole sample, and, where the date
#' has several peaks, of at most the reference bandwidth of each peak's
#' own samples; ranges less than a year apart are joined. A
#' two-peaked date gets two ranges, and the gap between them holds none of
#' the region. The probability of a range is the estimated density's mass
#' between its ends.
#'
#' @param x A numeric sample without missing values, or a
#'   `sedalith_calibration`.
#' @param prob Proportion of the sample the interval holds, strictly
#'   between 0 and 1.
#' @return For a sample, a named numeric vector of the interval's `lower`
#'   and `upper` ends, which are values of `x`. For a calibration, a data
#'   frame with one row per range: the date's `id`, the range's `lower` and
#'   `upper` ends (cal BP) and its `probability`, the ranges of a date from
#'   young to old; its attribute `prob` is the level.
#' @examples
#' set.seed(1)
#' hdi(rnorm(10000), 0.68)   # near -1 and 1
#' hdi(rexp(10000), 0.9)     # near 0 and qexp(0.9)
#'
#' # A date on the plateau of 2400-2700 cal BP falls into several ranges.
#' cal <- calibrate_dates(2450, 35, id = "A-1", seed = 1)
#' hdi(cal)
#' @export
hdi <- function(x, prob = 0.95) {
  if (inherits(x, "sedalith_calibration")) {
    return(calibration_ranges(x, check_interval_prob(prob)))
  }
  if (!is.numeric(x) || !length(x)) {
    stop(paste0("`x` must be a non-empty numeric vector, or a calibration ",
                "from calibrate_dates()."), call. = FALSE)
  }
  if (anyNA(x)) {
    stop("`x` has missing values; remove them first.", call. = FALSE)
  }
  if (!is.numeric(prob) || length(prob) != 1L || is.na(prob) ||
      prob <= 0 || prob >= 1) {
    stop("`prob` must be a single probability strictly between 0 and 1.",
         call. = FALSE)
  }
  x <- sort(x)
  n <- length(x)
  k <- ceiling(prob * n)
  if (k <= 1L) return(c(lower = x[1], upper = x[1]))
  starts <- seq_len(n - k + 1L)
  widths <- x[starts + k - 1L] - x[starts]
  i <- which.min(widths)
  c(lower = x[i], upper = x[i + k - 1L])
}

# The highest-density ranges of every date of a calibration: a data frame
# of id, lower, upper and probability, with the level as attribute `prob`.
calibration_ranges <- function(x, prob) {
  samples <- x$samples
  ids <- colnames(samples)
  if (is.null(ids)) ids <- as.character(seq_len(ncol(samples)))
  parts <- lapply(seq_len(ncol(samples)), function(j) {
    r <- density_ranges(samples[, j], prob)
    data.frame(id = rep(ids[j], nrow(r)), r, stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, parts)
  rownames(out) <- NULL
  attr(out, "prob") <- prob
  out
}

# The highest-density region of a sample as ranges: the points of a
# kernel density estimate of highest density that together hold `prob` of
# its mass, joined into runs; each run's lower and upper end and its
# share of the mass. A first estimate with a quarter of the normal
# reference bandwidth of the whole sample finds the peaks; each peak's
# samples (split at the middles of the gaps) then get a bandwidth of their
# own, at most that one, so that a narrow peak beside a wide one is not
# smeared.
density_ranges <- function(x, prob) {
  x <- x[is.finite(x)]
  if (!length(x)) {
    return(data.frame(lower = numeric(), upper = numeric(),
                      probability = numeric()))
  }
  bw <- if (length(x) > 1L) stats::bw.nrd0(x) / 4 else 0
  if (!is.finite(bw) || bw <= 0 || diff(range(x)) <= 0) {
    return(data.frame(lower = min(x), upper = max(x), probability = 1))
  }
  from <- min(x) - 3 * bw
  to <- max(x) + 3 * bw
  estimate <- function(bandwidths, groups) {
    y <- numeric(4096L)
    for (g in unique(groups)) {
      part <- x[groups == g]
      y <- y + length(part) * stats::density(part, bw = bandwidths[[g]],
                                             n = 4096L, from = from,
                                             to = to)$y
    }
    list(x = seq(from, to, length.out = 4096L), y = y)
  }
  pilot <- estimate(bw, rep(1L, length(x)))
  first <- highest_density_runs(pilot, prob)
  if (nrow(first) > 1L) {
    cuts <- (first$upper[-nrow(first)] + first$lower[-1]) / 2
    groups <- findInterval(x, cuts) + 1L
    bandwidths <- vapply(seq_len(nrow(first)), function(g) {
      part <- x[groups == g]
      local <- if (length(part) > 1L) stats::bw.nrd0(part) else bw
      if (is.finite(local) && local > 0) min(local, bw) else bw
    }, numeric(1))
    return(highest_density_runs(estimate(bandwidths, groups), prob))
  }
  first
}

# The runs of grid points of a density estimate `d` (x, y) of highest
# density that together hold `prob` of its mass.
highest_density_runs <- function(d, prob) {
  mass <- d$y / sum(d$y)
  order <- order(mass, decreasing = TRUE)
  kept <- order[seq_len(which(cumsum(mass[order]) >= prob)[1])]
  inside <- seq_along(mass) %in% kept
  runs <- rle(inside)
  ends <- cumsum(runs$lengths)
  starts <- ends - runs$lengths + 1L
  starts <- starts[runs$values]
  ends <- ends[runs$values]
  # Calendar ages are given to the year: ranges less than a year apart are
  # one range (a date drawn year by year has steps, not gaps, within it).
  joined <- which(d$x[starts[-1]] - d$x[ends[-length(ends)]] < 1)
  if (length(joined)) {
    starts <- starts[-(joined + 1L)]
    ends <- ends[-joined]
  }
  cumulative <- c(0, cumsum(mass))
  data.frame(lower = d$x[starts], upper = d$x[ends],
             probability = cumulative[ends + 1L] - cumulative[starts])
}

# "2361 to 2543 (54.1%), 2559 to 2575 (2.7%)": a date's ranges as text.
ranges_text <- function(ranges, digits = 1) {
  if (!nrow(ranges)) return("")
  paste(sprintf("%s to %s (%s%%)", format_years(round(ranges$lower) + 0),
                format_years(round(ranges$upper) + 0),
                formatC(100 * ranges$probability, format = "f",
                        digits = digits)),
        collapse = ", ")
}
