#' Simulate the radiocarbon dates of a core of known ages
#'
#' Builds a sediment core whose calendar ages are known, and draws a
#' radiocarbon date at each dated depth, so that a fitted chronology can be
#' compared with the truth. The core accumulates in slices of 1 cm: each
#' slice takes a gamma-distributed number of years, of mean
#' `accumulation_rate` and shape `shape`, so the true age grows with depth
#' from `top_age` at 0 cm (linearly within a slice). The radiocarbon age of
#' a date at true age `t` is drawn from a normal distribution around the
#' curve's radiocarbon age at `t` (linearly interpolated between its annual
#' rows, or, on a post-bomb curve before 1950, between its published
#' points), with standard deviation
#' `sqrt(curve_sd^2 + error^2)`, the curve's error at `t` and the date's
#' error combined, and rounded to the year.
#'
#' @param n Number of dates.
#' @param depth Depths of the dates in cm, increasing, one per date; by
#'   default every 5 cm from 5 cm down; at most 1e6 cm.
#' @param accumulation_rate Mean accumulation, in years per cm.
#' @param shape Shape of the gamma distribution of the years per cm: the
#'   larger, the steadier the accumulation (the coefficient of variation of
#'   a slice is `1 / sqrt(shape)`).
#' @param curve Calibration curve: `"intcal20"` (default), `"shcal20"`,
#'   `"marine20"` or a post-bomb zone (`"nh1"`, `"nh2"`, `"nh3"`,
#'   `"sh1-2"`, `"sh3"`) in any case (see [curve_file()]), or the path of a
#'   curve file written by [prepare_curve()]; over its whole range, to 55000
#'   cal BP.
#' @param error One-sigma errors of the radiocarbon ages (years), one for
#'   all dates or one per date, at most 1e6.
#' @param top_age Calendar age of the top of the core (cal BP; negative for
#'   years after 1950 AD).
#' @param seed `NULL` to draw from the session's random numbers (set with
#'   [set.seed()]), or a whole number: the simulation then starts from
#'   `set.seed(seed)` and leaves the session's random numbers as they were.
#' @return A data frame with one row per date, in depth order: `id`
#'   (`"S-1"`, `"S-2"`, ...), the radiocarbon `age` (years BP) and its
#'   `error`, the `depth` (cm) and the `true_age` of that depth (cal BP).
#'   The first four columns are a table for [fit_chronology()].
#' @seealso [fit_chronology()]
#' @examples
#' core <- simulate_core(10, accumulation_rate = 25, seed = 1)
#' core
#' # The radiocarbon ages scatter around the curve at the true ages.
#' plot(core$true_age, core$age, xlab = "True age (cal BP)",
#'      ylab = "Radiocarbon age (BP)")
#' @export
simulate_core <- function(n = 20, depth = 5 * seq_len(n),
                          accumulation_rate = 20, shape = 1.5,
                          curve = "intcal20", error = 30, top_age = 0,
                          seed = NULL) {
  n <- check_count(n, min = 1L)
  if (!is.numeric(depth) || length(depth) != n || any(!is.finite(depth)) ||
      any(depth < 0) || any(depth > chronology_max_depth)) {
    stop(sprintf(paste0("`depth` must be %d finite depths from 0 to %s cm, ",
                        "one per date."), n, number_text(chronology_max_depth)),
         call. = FALSE)
  }
  if (n > 1L && any(diff(depth) <= 0)) {
    stop("`depth` must increase: one date per depth, from the top down.",
         call. = FALSE)
  }
  accumulation_rate <- check_number(accumulation_rate)
  shape <- check_number(shape)
  if (accumulation_rate <= 0 || shape <= 0) {
    stop("`accumulation_rate` and `shape` must be positive.", call. = FALSE)
  }
  if (!is.numeric(error) || !length(error) %in% c(1L, n) ||
      any(!is.finite(error)) || any(error <= 0)) {
    stop(sprintf(paste0("`error` must be positive radiocarbon errors ",
                        "(years), one for all dates or %d, one per date."), n),
         call. = FALSE)
  }
  check_error_limit(error, "`error`")
  check_number(top_age)
  seed <- check_seed(seed)
  curve <- curve_resolve(curve)
  top_age <- check_top_age_on_curve(top_age, curve)
  error <- rep_len(as.double(error), n)
  depth <- as.double(depth)

  with_seed(seed, {
    slices <- ceiling(max(depth))
    years <- stats::rgamma(slices, shape = shape,
                           rate = shape / accumulation_rate)
    boundaries <- top_age + c(0, cumsum(years))
    true_age <- if (slices == 0) {
      rep(top_age, n)
    } else {
      stats::approx(0:slices, boundaries, xout = depth)$y
    }
    if (max(true_age) > curve_last(curve)) {
      stop(sprintf(paste0("The simulated core reaches %.0f cal BP at %s cm, ",
                          "beyond the end of the curve at %d cal BP; lower ",
                          "`accumulation_rate`, `top_age` or the depths."),
                   max(true_age), format(max(depth)), curve_last(curve)),
           call. = FALSE)
    }
    at <- curve_continuous(curve, true_age)
    age <- round(stats::rnorm(n, at$c14, sqrt(at$sd^2 + error^2)))
  })
  data.frame(id = paste0("S-", seq_len(n)), age = age, error = error,
             depth = depth, true_age = true_age, stringsAsFactors = FALSE)
}
