# The designs of the simulated families of bench/families.R, shared with
# bench/coverage-limit.R: core i has the same number and depths of dates,
# mean rate, top age and errors in every family.

core_design <- function(i) {
  set.seed(1000 + i)
  n <- sample(5:30, 1L)
  list(n = n, depth = cumsum(sample(2:8, n, replace = TRUE)),
       rate = round(stats::runif(1, 10, 30), 1),
       top_age = round(stats::runif(1, 0, 1000)),
       error = round(stats::runif(n, 25, 60)),
       seed = 2000 + i)
}

# The middle and quarter depths of every interval between dated depths.
between_of <- function(depth) {
  lower <- depth[-length(depth)]
  upper <- depth[-1]
  sort(unique(c((lower + upper) / 2, (3 * lower + upper) / 4,
                (lower + 3 * upper) / 4)))
}

# The mean years per cm at depth z of core i of the families `smooth`
# (rate (1 + a sin(2 pi z / period + phase))) and `abrupt` (the rate
# doubles or halves at a depth between 30 and 70 % of the dated span).
family_mean_at <- function(family, i, design) {
  set.seed(3000 + i)
  depth <- design$depth
  span <- range(depth)
  if (family == "smooth") {
    a <- stats::runif(1, 0.4, 0.7)
    period <- stats::runif(1, 0.5, 1.5) * max(depth)
    phase <- stats::runif(1, 0, 2 * pi)
    function(z) design$rate * (1 + a * sin(2 * pi * z / period + phase))
  } else {
    change <- round(span[1] + stats::runif(1, 0.3, 0.7) * diff(span))
    factor <- sample(c(2, 0.5), 1L)
    function(z) design$rate * ifelse(z < change, 1, factor)
  }
}
