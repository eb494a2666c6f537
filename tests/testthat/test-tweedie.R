# Tweedie densities with p = 1.2, checked against the Poisson-gamma sums
# that define them, computed here with dpois and dgamma.

series <- sedalith:::kernel_dtweedieseriessmallp   # (p, y, mu, phi)
p1 <- sedalith:::kernel_dtweediep1                 # (y, p, mu, phi)
logw <- sedalith:::kernel_dtweedielogwsmallp       # (y, phi, p)
series_range <- sedalith:::kernel_tweedie_series_range

log_sum_exp <- function(v) {
  m <- max(v)
  m + log(sum(exp(v - m)))
}

# The Poisson mean, increment shape and gamma scale for p = 1.2, with p - 1
# and the shape as the doubles 1.2 - 1 and (2 - 1.2)/(1.2 - 1).
poisson_gamma <- function(mu, phi) {
  p <- 1.2
  list(lambda = mu^(2 - p) / ((2 - p) * phi), k = (2 - p) / (p - 1),
       gamma = phi * (p - 1) * mu^(p - 1))
}

# Sum over N >= 1 of Poisson(N; lambda) * gamma(y; (N + extra) k, gamma),
# or over N >= 0 when extra is 1 (the at-least-one-increment variant). The
# range of N reaches far beyond both the Poisson mean and the number of
# increments that y holds.
direct_density <- function(y, mu, phi, extra) {
  q <- poisson_gamma(mu, phi)
  nmax <- ceiling(5 * max(q$lambda, y / (q$k * q$gamma)) + 500)
  N <- seq.int(1 - extra, nmax)
  exp(log_sum_exp(dpois(N, q$lambda, log = TRUE) +
                  dgamma(y, (N + extra) * q$k, scale = q$gamma, log = TRUE)))
}

# The spread of arguments that the chronology sampler meets.
spread <- local({
  g <- expand.grid(y = 10^seq(-3, log10(20), length.out = 9),
                   mu = 10^seq(-2, log10(50), length.out = 8),
                   phi = 10^seq(-2, log10(20), length.out = 7))
  g$lambda <- poisson_gamma(g$mu, g$phi)$lambda
  g$f_ref <- mapply(direct_density, g$y, g$mu, g$phi, extra = 0)
  g$p1_ref <- mapply(direct_density, g$y, g$mu, g$phi, extra = 1)
  g$f <- series(1.2, g$y, g$mu, g$phi)
  g$p1 <- p1(g$y, 1.2, g$mu, g$phi)
  g
})

test_that("the densities have their known values at the reference points", {
  cases <- data.frame(
    y = c(1, 10, 0.05), mu = c(2, 3, 0.2), phi = c(1.5, 0.4, 0.7),
    f = c(0.234, 1.47e-5, 0.0361), f1 = c(0.171, 3.86e-5, 0.0734))
  expect_equal(series(1.2, cases$y, cases$mu, cases$phi), cases$f,
               tolerance = 3e-3)
  expect_equal(p1(cases$y, 1.2, cases$mu, cases$phi), cases$f1,
               tolerance = 3e-3)
})

test_that("the series is summed over the range found around its largest term", {
  expect_identical(series_range(1, 1.5, 1.2), c(1L, 7L))
  expect_identical(series_range(10, 0.4, 1.2), c(3L, 40L))
  expect_identical(series_range(0.05, 0.7, 1.2)[1], 1L)   # jmax below 1
  for (args in list(c(1, 1.5), c(10, 0.4), c(0.05, 0.7), c(20, 0.01),
                    c(0.001, 20))) {
    y <- args[1]
    phi <- args[2]
    p <- 1.2
    a <- (2 - p) / (1 - p)
    z <- -a * log(y) + a * log(p - 1) - (1 - a) * log(phi) - log(2 - p)
    term <- function(j) j * z - (lgamma(j + 1) + lgamma(-a * j))
    range <- series_range(y, phi, p)
    expect_gte(range[2] - range[1], 2L)
    inside <- term(seq.int(range[1], range[2]))
    # The terms the range leaves out are below double precision.
    all_terms <- term(seq_len(range[2] + 200))
    expect_lt(max(all_terms[-seq.int(range[1], range[2])]) - max(inside), -37)
    expect_equal(logw(y, phi, p), log_sum_exp(inside), tolerance = 1e-13)
    expect_equal(logw(y, phi, p), log_sum_exp(all_terms), tolerance = 1e-13)
  }
})

test_that("the series density equals the Poisson-gamma sum over N >= 1", {
  g <- spread[spread$f_ref > 1e-295, ]
  expect_gt(nrow(g), 400)
  expect_lt(max(abs(g$f / g$f_ref - 1)), 1e-9)
  # Where the sum underflows, so does the series.
  expect_true(all(spread$f[spread$f_ref <= 1e-295] < 1e-290))
})

test_that("the at-least-one-increment density equals the sum over N >= 0", {
  g <- spread[spread$f_ref > 1e-295, ]
  rel <- abs(g$p1 / g$p1_ref - 1)
  # The backward difference of step 1e-8 in lambda scales the rounding of
  # the two series values (relative size about lambda times the machine
  # epsilon, from the exponential of terms of size lambda) by 1e8, and
  # by f / p1 once p1 is much smaller than f: far below the mean, where
  # one more increment makes y much less likely.
  ratio <- g$f_ref / g$p1_ref
  tol <- 5e-5 * pmax(1, g$lambda / 10)
  near <- ratio <= 10
  expect_gt(sum(near), 350)
  expect_true(all(rel[near] <= tol[near]))
  expect_true(all(rel <= tol * pmax(1, ratio)))
  expect_true(all(spread$p1[spread$f_ref <= 1e-295] < 1e-290))
})

test_that("outside the support the densities are 0, and W has no value", {
  y <- c(0, -1, -1e-300, -Inf)
  expect_identical(series(1.2, y, 2, 1.5), rep(0, 4))
  expect_identical(p1(y, 1.2, 2, 1.5), rep(0, 4))
  expect_true(all(is.nan(logw(y, 1.5, 1.2))))
})

test_that("parameters outside the domain give NaN, without a long search", {
  bad <- data.frame(
    y = c(1, 1, 1, 1, 1, NaN, 1, 1, 1, Inf, 1, 1, 1, 20),
    mu = c(2, 2, 2, 2, 2, 2, NaN, 2, 2, 2, 2, 2, 2, 2),
    phi = c(0, -1, 1.5, 1.5, NaN, 1.5, 1.5, 1.5, 1.5, 1.5, Inf, 1e-300,
            1e-12, 1e-10),
    p = c(1.2, 1.2, 2.5, 0.5, 1.2, 1.2, 1.2, 2, 1, 1.2, 1.2, 1.2, 1.2, 1.2))
  for (i in seq_len(nrow(bad))) {
    b <- bad[i, ]
    expect_true(is.nan(series(b$p, b$y, b$mu, b$phi)), label = paste("row", i))
    expect_true(is.nan(p1(b$y, b$p, b$mu, b$phi)), label = paste("row", i))
    if (!is.nan(b$mu)) {   # W does not depend on mu
      expect_true(is.nan(logw(b$y, b$phi, b$p)), label = paste("row", i))
    }
  }
  expect_true(is.nan(series(NaN, 1, 2, 1.5)))
  expect_true(is.nan(p1(1, NaN, 2, 1.5)))
  expect_true(is.nan(logw(1, 1.5, NaN)))
  # A non-positive y with a bad parameter is still a bad parameter.
  expect_true(is.nan(series(1.2, 0, 2, -1)))
  expect_true(is.nan(p1(-1, 2.5, 2, 1)))
})

test_that("no argument ends the R process", {
  skip_if_not_installed("callr")
  out <- callr::r(function() {
    s <- sedalith:::kernel_dtweedieseriessmallp
    f <- sedalith:::kernel_dtweediep1
    w <- sedalith:::kernel_dtweedielogwsmallp
    c(s(1.2, 0, 2, 1), f(-1, 1.2, 2, 1), s(1.2, 1, 2, 0), f(1, 2.5, 2, 1),
      w(0, 1, 1.2), w(1, 1, 2), f(Inf, 1.2, 2, 1), f(1, 1.2, 2, 1e-300),
      s(1.2, 1, 2, 1.5))
  }, libpath = .libPaths())
  expect_identical(out[1:2], c(0, 0))
  expect_true(all(is.nan(out[3:8])))
  expect_identical(out[9], series(1.2, 1, 2, 1.5))
})
