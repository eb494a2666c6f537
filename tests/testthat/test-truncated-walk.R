# Truncated normal draws, the bounded random walk, its Hastings factor and
# the keep-or-take rule.

rtruncn <- sedalith:::kernel_rtruncn
walk <- sedalith:::kernel_truncatedwalk
rat <- sedalith:::kernel_truncatedrat
update <- sedalith:::kernel_UpdateMCMC

# Distribution function of the standard normal conditioned to [a, b], from
# the upper tail where the interval lies above 0 so that no digits are lost.
ptrunc <- function(x, a, b) {
  x <- pmin(pmax(x, a), b)
  if (a > 0) {
    (pnorm(a, lower.tail = FALSE) - pnorm(x, lower.tail = FALSE)) /
      (pnorm(a, lower.tail = FALSE) - pnorm(b, lower.tail = FALSE))
  } else {
    (pnorm(x) - pnorm(a)) / (pnorm(b) - pnorm(a))
  }
}

# The rejection rule written out with R's uniforms: u first, then theta.
envelope_root <- function(x) exp(-0.25 * (x * x)) / cos(atan(x))
rtruncn_in_r <- function(lower, upper) {
  tL <- atan(lower)
  tU <- atan(upper)
  gL <- envelope_root(lower)
  gU <- envelope_root(upper)
  M <- if (gL > gU) gL else gU
  if (lower < 1 && upper > -1) M <- exp(-0.25) * 1.4142135623730951
  repeat {
    u <- runif(1)
    theta <- runif(1, tL, tU)
    x <- tan(theta)
    if (x * x <= -4 * log(M * sqrt(u) * cos(theta))) return(x)
  }
}

intervals <- list(c(2, 5), c(-5, -2), c(0.5, 3), c(-0.3, 0.4), c(1.5, 4),
                  c(8, 12), c(-100, 2e7), c(-Inf, Inf), c(-1, 1), c(-7, 0.2))

test_that("draws stay inside their interval", {
  withr::local_preserve_seed()
  set.seed(11)
  for (ab in intervals) {
    x <- rtruncn(ab[1], ab[2], 2000)
    expect_true(all(x >= ab[1] & x <= ab[2]), label = toString(ab))
  }
})

test_that("draws have the mean of the truncated normal", {
  withr::local_preserve_seed()
  set.seed(12)
  cases <- data.frame(a = c(2, -5, 0.5, -0.3), b = c(5, -2, 3, 0.4),
                      approx = c(2.37, -2.37, 1.13, 0.048))
  n <- 40000
  for (i in seq_len(nrow(cases))) {
    a <- cases$a[i]
    b <- cases$b[i]
    exact <- (dnorm(a) - dnorm(b)) / (pnorm(b) - pnorm(a))
    expect_equal(exact, cases$approx[i], tolerance = 5e-3)
    x <- rtruncn(a, b, n)
    expect_lt(abs(mean(x) - exact), 4 * sd(x) / sqrt(n))
  }
})

test_that("draws follow the truncated normal distribution", {
  withr::local_preserve_seed()
  set.seed(13)
  for (ab in list(c(-0.3, 0.4), c(1.5, 4), c(8, 12), c(-12, -8),
                  c(-100, 2e7), c(-7, 0.2))) {
    x <- rtruncn(ab[1], ab[2], 5000)
    cdf <- if (ab[2] < 0) {
      function(q) 1 - ptrunc(-q, -ab[2], -ab[1])
    } else {
      function(q) ptrunc(q, ab[1], ab[2])
    }
    expect_gt(suppressWarnings(ks.test(x, cdf)$p.value), 1e-3)
  }
  # The very wide interval cannot be told from the whole line.
  x <- rtruncn(-100, 2e7, 5000)
  expect_gt(suppressWarnings(ks.test(x, pnorm)$p.value), 1e-3)
})

test_that("draws and uniforms used are those of the rejection rule", {
  withr::local_preserve_seed()
  for (ab in intervals) {
    set.seed(14)
    from_kernel <- rtruncn(ab[1], ab[2], 500)
    state_kernel <- .Random.seed
    set.seed(14)
    from_r <- vapply(seq_len(500), function(i) rtruncn_in_r(ab[1], ab[2]), 0)
    expect_identical(from_kernel, from_r, label = toString(ab))
    expect_identical(state_kernel, .Random.seed, label = toString(ab))
  }
})

test_that("the walk is current + sd * rtruncn of the scaled bounds", {
  withr::local_preserve_seed()
  cases <- data.frame(current = c(3, -1, 0.2, 50), sd = c(0.5, 2, 0.01, 10),
                      lower = c(0, -10, 0.19, 0), upper = c(4, 3, 10, 1e5))
  for (i in seq_len(nrow(cases))) {
    current <- cases$current[i]
    sd <- cases$sd[i]
    lower <- cases$lower[i]
    upper <- cases$upper[i]
    set.seed(15)
    w <- walk(current, sd, lower, upper, 300)
    state <- .Random.seed
    set.seed(15)
    z <- rtruncn((lower - current) / sd, (upper - current) / sd, 300)
    expect_identical(w, current + sd * z)
    expect_identical(state, .Random.seed)
    expect_true(all(w >= lower & w <= upper))
  }
  set.seed(16)
  w <- walk(7, 0.3, -1e6, 1e6, 5000)
  expect_gt(suppressWarnings(ks.test(w, pnorm, 7, 0.3)$p.value), 1e-3)
})

test_that("the Hastings factor is the ratio of the truncation masses", {
  expect_identical(rat(c(1, 0.5, 3.9), 0.7, 0, 4, c(1, 0.5, 3.9)), rep(1, 3))
  expect_equal(rat(5, 0.1, -100, 100, 5.3), 1, tolerance = 1e-12)
  cases <- data.frame(current = c(1, 0.1, 3.5, -2), sd = c(0.5, 1, 2, 0.3),
                      lower = c(0, 0, 0, -2.5), upper = c(4, 4, 4, 0),
                      proposed = c(0.2, 2.5, 1, -0.1))
  expected <- with(cases,
    (pnorm((upper - current) / sd) - pnorm((lower - current) / sd)) /
      (pnorm((upper - proposed) / sd) - pnorm((lower - proposed) / sd)))
  got <- with(cases, rat(current, sd, lower, upper, proposed))
  expect_identical(got, expected)
  expect_true(all(got != 1))
})

test_that("the keep-or-take rule uses one uniform per call", {
  withr::local_preserve_seed()
  # Equal targets and factor 1: always the proposed value (u < 1).
  # Proposed target -Inf: always the current value. A product that is not
  # a number keeps the current value, one that overflows takes the new.
  cases <- data.frame(
    new_log = c(0, -3.2, -Inf, -Inf, NaN, 0, 800, 10, 0, -1, 0),
    old_log = c(0, -3.2, 0, -5, 0, NaN, 0, 0, -Inf, 0, 0),
    factor = c(1, 1, 1, 2, 1, 1, 1e10, Inf, 1, NaN, 0),
    expected = c("new", "new", "old", "old", "old", "old", "new", "new",
                 "new", "old", "old"))
  n <- 200
  for (i in seq_len(nrow(cases))) {
    new_log <- cases$new_log[i]
    old_log <- cases$old_log[i]
    factor <- cases$factor[i]
    set.seed(17)
    got <- update(rep(new_log, n), old_log, 2, 1, factor)
    state <- .Random.seed
    set.seed(17)
    invisible(runif(n))
    expect_identical(state, .Random.seed, label = paste("case", i))
    expect_identical(got, rep(if (cases$expected[i] == "new") 2 else 1, n),
                     label = paste("case", i))
  }
  # In between, the choice is exp(new - old) * factor > u for that u.
  set.seed(18)
  new_log <- log(runif(1000))
  set.seed(19)
  got <- update(new_log, 0, 2, 1, 0.9)
  set.seed(19)
  u <- runif(1000)
  expect_identical(got, ifelse(exp(new_log) * 0.9 > u, 2, 1))
})
