# Array, depth-window and counting utilities.

k_diff <- sedalith:::kernel_diff
k_compare <- sedalith:::kernel_compare
k_seq <- sedalith:::kernel_seq
k_Max <- sedalith:::kernel_Max
k_Max2 <- sedalith:::kernel_Max2
k_interp <- sedalith:::kernel_linearinterp
k_window <- sedalith:::kernel_depth_window
k_fact <- sedalith:::kernel_fact
k_dlogbinom <- sedalith:::kernel_dlogbinom

test_that("diff gives first differences and nothing for n <= 1", {
  expect_identical(k_diff(c(1, 4, 9)), c(3, 5))
  expect_identical(k_diff(c(0.1, 0.3, 0.2, 0.2)), diff(c(0.1, 0.3, 0.2, 0.2)))
  expect_identical(k_diff(5), numeric(0))
  expect_identical(k_diff(numeric(0)), numeric(0))
})

test_that("compare orders 32-bit integers ascending", {
  cases <- data.frame(a = c(3L, 2L, 7L, -5L, 0L), b = c(2L, 3L, 7L, 4L, -9L))
  got <- mapply(k_compare, cases$a, cases$b)
  expect_identical(got, cases$a - cases$b)
  expect_identical(sign(got), c(1, -1, 0, -1, 1))
})

test_that("seq spaces n values evenly, and ceiling(n) of them for a fractional n", {
  expect_identical(k_seq(0, 1, 5), c(0, 0.25, 0.5, 0.75, 1))
  expect_identical(k_seq(2, -1, 4), c(2, 1, 0, -1))
  step <- (1 - 0) / (2.5 - 1)
  expect_identical(k_seq(0, 1, 2.5), 0 + step * 0:2)
  expect_identical(k_seq(0.1, 0.7, 7), 0.1 + ((0.7 - 0.1) / 6) * 0:6)
})

test_that("Max and Max2 keep the first value unless a later one is greater", {
  expect_identical(k_Max(c(2, 7, 7, 1), 4L), 7)
  expect_identical(k_Max(c(-3, -8), 2L), -3)
  expect_identical(k_Max(c(5, 9, 1), 1L), 5)        # only the first n count
  expect_identical(k_Max(c(1, NaN, 4), 3L), 4)      # NaN never replaces
  expect_identical(k_Max(c(1, 4, NaN), 3L), 4)
  expect_true(is.nan(k_Max(c(NaN, 4, 6), 3L)))     # a NaN start stays
  expect_identical(k_Max(c(-Inf, -1e308), 2L), -1e308)

  cases <- data.frame(a = c(3, 1, 5, NaN, 2, -0, 0),
                      b = c(3, 2, 4, 1, NaN, 0, -0))
  got <- mapply(k_Max2, cases$a, cases$b)
  expect_identical(got[1:3], c(3, 2, 5))
  expect_identical(got[4], 1)                       # b when a is NaN
  expect_true(is.nan(got[5]))                       # b when b is NaN
  # Equal values give the second argument: its sign shows for zeros.
  expect_identical(1 / got[6:7], c(Inf, -Inf))
})

test_that("linearinterp interpolates in rising and falling tables", {
  xs <- c(0, 1, 2)
  ys <- c(10, 20, 40)
  cases <- data.frame(x = c(0.5, 0, 1, 2, 1.5, 2.5, -0.1, NaN, 1e-12),
                      y = c(15, 10, 20, 40, 30, -999, -999, -999, 10 + 1e-11))
  expect_identical(k_interp(cases$x[-9], xs, ys), cases$y[-9])
  expect_equal(k_interp(cases$x[9], xs, ys), cases$y[9], tolerance = 1e-12)
  # Falling, and rising then falling: the first bracketing pair decides.
  expect_identical(k_interp(c(1.5, 0.5, 2, 0), c(2, 1, 0), ys),
                   c(15, 30, 10, 40))
  expect_identical(k_interp(c(1.5, 2.5), c(0, 2, 1, 3), c(0, 4, 10, 30)),
                   c(3, 25))
  # The general formula, at points that are not knots.
  x <- c(0.3, 1.7)
  expect_identical(k_interp(x, xs, ys),
                   c(10 + (0.3 - 0) / (1 - 0) * (20 - 10),
                     20 + (1.7 - 1) / (2 - 1) * (40 - 20)))
})

test_that("linearinterp handles equal knots and short tables", {
  # Equal consecutive xs at x: the ys of the first of them, no division.
  expect_identical(k_interp(1, c(0, 1, 1, 2), c(0, 5, 7, 9)), 5)
  expect_identical(k_interp(1, c(1, 1), c(3, 8)), 3)
  expect_identical(k_interp(1.5, c(0, 1, 1, 2), c(0, 5, 7, 9)), 8)
  # Fewer than two knots bracket nothing.
  expect_identical(k_interp(1, 1, 5), -999)
  expect_identical(k_interp(1, numeric(0), numeric(0)), -999)
})

test_that("the depth window selects depths with both ends included", {
  depths <- c(0.2, 0.5, 0.7, 1.0, 1.3)
  w <- k_window(0.5, 1.0, depths)
  expect_identical(w$count, 3L)
  expect_identical(w$depths, c(0.5, 0.7, 1.0))
  expect_identical(w$rows, c(1L, 2L, 3L))
  # Array order, not sorted order; an empty window.
  w <- k_window(0, 1, c(0.9, 2, 0.1, 1, -1))
  expect_identical(w$count, 3L)
  expect_identical(w$depths, c(0.9, 0.1, 1))
  expect_identical(w$rows, c(0L, 2L, 3L))
  w <- k_window(3, 4, depths)
  expect_identical(w$count, 0L)
  expect_identical(w$depths, numeric(0))
  expect_identical(w$rows, integer(0))
})

test_that("fact is exact to 12! and 1 for n <= 1", {
  n <- -2:12
  expect_identical(vapply(n, k_fact, 0L),
                   as.integer(c(1, 1, 1, 1, cumprod(2:12))))
})

test_that("dlogbinom is the binomial log-probability", {
  expect_identical(k_dlogbinom(1, 1, 0.1), log(0.1))
  expect_identical(k_dlogbinom(0, 1, 0.1), log(0.9))
  expect_equal(k_dlogbinom(2, 4, 0.5), log(6 / 16), tolerance = 1e-15)
  grid <- expand.grid(k = 0:6, n = 6L, p = c(0.01, 0.3, 0.5, 0.95))
  expect_equal(k_dlogbinom(grid$k, grid$n, grid$p),
               dbinom(grid$k, grid$n, grid$p, log = TRUE), tolerance = 1e-13)
  expect_equal(k_dlogbinom(5, 12, 0.2), dbinom(5, 12, 0.2, log = TRUE),
               tolerance = 1e-13)
})
