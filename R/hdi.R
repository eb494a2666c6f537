#' Highest-density interval of a sample
#'
#' The shortest interval that holds a proportion `prob` of the values of a
#' sample: of all the intervals from one sorted value to the one
#' `ceiling(prob * n) - 1` places further on, the narrowest (the first of
#' them if several are equally narrow). For a unimodal distribution it
#' estimates the highest-density interval; for a multimodal one (many
#' calibrated radiocarbon dates) it is the shortest single interval, which
#' may span low-density gaps between the modes.
#'
#' @param x A numeric sample without missing values.
#' @param prob Proportion of the sample the interval holds, strictly
#'   between 0 and 1.
#' @return A named numeric vector of the interval's `lower` and `upper`
#'   ends, which are values of `x`.
#' @examples
#' set.seed(1)
#' hdi(rnorm(10000), 0.68)   # near -1 and 1
#' hdi(rexp(10000), 0.9)     # near 0 and qexp(0.9)
#' @export
hdi <- function(x, prob = 0.95) {
  if (!is.numeric(x) || !length(x)) {
    stop("`x` must be a non-empty numeric vector.", call. = FALSE)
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
