# predict interpolates a whole window of design depths in one sweep over the
# knots; it must give what linearinterp gives for each depth on its own.
expect_same_as_linearinterp <- function(window, xs, ys) {
  fast <- sedalith:::interpolate_window(window, xs, ys)
  plain <- sedalith:::kernel_linearinterp(window, xs, ys)
  expect_identical(fast, plain)
}

test_that("window interpolation agrees with linearinterp on the knots predict builds", {
  set.seed(11)
  for (case in 1:300) {
    n <- rpois(1, 8)
    top <- round(runif(1, 0, 2), sample(3:7, 1))
    bottom <- top + rexp(1, 2)
    # Bridge knots: grid-truncated event depths, which may turn back above top.
    events <- sort(trunc(runif(n, top, bottom) * 1e5)) / 1e5
    xs <- c(top, events, bottom)
    ys <- cumsum(c(0, rexp(n + 1)))
    window <- sort(c(top, bottom, runif(rpois(1, 10), top, bottom),
                     events[seq_len(min(2, n))]))
    expect_same_as_linearinterp(window, xs, ys)
    # Walks: falling knots above, rising below; depths beyond their reach.
    steps <- cumsum(rexp(50, 20))
    expect_same_as_linearinterp(sort(runif(12, top - 4, top)), top - c(0, steps), ys[1] - c(0, steps))
    expect_same_as_linearinterp(sort(runif(12, bottom, bottom + 4)), bottom + c(0, steps), c(0, steps))
  }
})

test_that("window interpolation agrees with linearinterp on irregular knots and windows", {
  cases <- list(
    list(window = c(0.5, 1, 1, 2), xs = c(1, 1, 1), ys = c(1, 2, 3)),
    list(window = c(2, 1, 3, 0.5), xs = c(0, 1, 2, 3), ys = c(0, 10, 20, 30)),
    list(window = c(0, 1.5, 2, 2.5), xs = c(2, 1, 0), ys = c(10, 20, 40)),
    list(window = c(0.5, 1.5, 2.5), xs = c(0, 2, 1, 3), ys = c(1, 2, 3, 4)),
    list(window = c(NaN, 1, 2), xs = c(0, 1, 2), ys = c(5, 6, 7)),
    list(window = c(0.5, 1.5), xs = c(0, NaN, 2), ys = c(5, 6, 7)),
    list(window = c(0.5, 1.5), xs = c(0, 1, NaN), ys = c(5, 6, 7)),
    list(window = 1, xs = 1, ys = 5),
    list(window = numeric(0), xs = c(0, 1), ys = c(0, 1)),
    list(window = c(1, 2, 3), xs = c(1, 2, 2, 2, 3), ys = 1:5),
    list(window = c(-1, 4), xs = c(0, 1, 2, 3), ys = 1:4)
  )
  for (case in cases) expect_same_as_linearinterp(case$window, case$xs, case$ys)
  set.seed(5)
  for (i in 1:300) {
    xs <- round(runif(rpois(1, 6) + 1, 0, 3), 1)
    window <- round(runif(rpois(1, 6), -0.5, 3.5), 1)
    if (runif(1) < 0.5) window <- sort(window)
    expect_same_as_linearinterp(window, xs, runif(length(xs)))
  }
})
