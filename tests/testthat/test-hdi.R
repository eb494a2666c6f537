test_that("the interval of a symmetric sample is centred on its known value", {
  set.seed(1)
  x <- rnorm(200000)
  # A N(0, 1) sample's shortest interval holding 68% is near +-qnorm(0.84);
  # the ends of a sample of this size scatter by about 0.01.
  expect_equal(unname(hdi(x, 0.68)), c(-1, 1) * qnorm(0.84), tolerance = 0.03)
  expect_equal(unname(hdi(x, 0.95)), c(-1, 1) * qnorm(0.975), tolerance = 0.03)
})

test_that("a skewed sample's interval starts at its mode", {
  set.seed(2)
  x <- rexp(200000)
  # The density falls from 0, so the shortest interval is [0, qexp(p)].
  for (p in c(0.5, 0.9)) {
    expect_equal(unname(hdi(x, p)), c(0, qexp(p)), tolerance = 0.02)
  }
})

test_that("the interval is the narrowest window of sorted values", {
  cases <- list(
    list(x = c(11, 0, 2, 10, 1), prob = 0.6, expected = c(0, 2)),
    list(x = c(0, 5, 6, 7, 20), prob = 0.6, expected = c(5, 7)),
    # Equally narrow windows: the first one.
    list(x = 1:10, prob = 0.5, expected = c(1, 5)),
    list(x = 3, prob = 0.9, expected = c(3, 3))
  )
  for (case in cases) {
    expect_equal(hdi(case$x, case$prob),
                 c(lower = case$expected[1], upper = case$expected[2]))
  }
})

test_that("hdi checks its arguments", {
  expect_error(hdi(character(0)), "`x` must be a non-empty numeric vector")
  expect_error(hdi(c(1, NA)), "`x` has missing values")
  for (prob in list(0, 1, c(0.5, 0.9), NA_real_, "0.5")) {
    expect_error(hdi(1:10, prob), "`prob` must be a single probability")
  }
})

test_that("a calibration's region is its ranges, each with its exact probability", {
  # A curve of your own whose radiocarbon age passes 1000 BP three times,
  # rising, falling and rising again: a date of 1000 BP has three peaks,
  # near 1000, 1300 and 1600 cal BP, with nothing between them. Its exact
  # posterior on the annual grid is the truth.
  cal <- 0:3000
  c14 <- stats::approx(c(0, 1200, 1400, 3000), c(0, 1200, 800, 2400), cal)$y
  curve <- data.frame(cal = cal, c14 = c14, error = rep(10, length(cal)))
  date <- calibrate_dates(data.frame(id = "two", age = 1000, error = 20,
                                     curve = "lake"),
                          curves = list(lake = curve), seed = 1)
  density <- dnorm(1000, c14, sqrt(20^2 + 10^2))
  density <- density / sum(density)
  for (prob in c(0.68, 0.95)) {
    top <- order(density, decreasing = TRUE)
    inside <- cal[top[seq_len(which(cumsum(density[top]) >= prob)[1])]]
    peaks <- split(sort(inside), cumsum(c(1, diff(sort(inside)) > 1)))
    truth <- data.frame(lower = vapply(peaks, min, 0) - 0.5,
                        upper = vapply(peaks, max, 0) + 0.5,
                        probability = vapply(peaks, function(p) {
                          sum(density[cal %in% p])
                        }, 0))
    r <- hdi(date, prob)
    expect_identical(names(r), c("id", "lower", "upper", "probability"))
    expect_identical(r$id, rep("two", 3))
    expect_identical(attr(r, "prob"), prob)
    # Ends within a few years (the kernel's width), probabilities within
    # a percent.
    expect_lt(max(abs(r$lower - truth$lower)), 3)
    expect_lt(max(abs(r$upper - truth$upper)), 3)
    expect_lt(max(abs(r$probability - truth$probability)), 0.01)
  }
  # The shortest single interval spans the empty gap; the ranges do not.
  single <- hdi(date$samples[, 1])
  expect_lt(single[["lower"]], 1100)
  expect_gt(single[["upper"]], 1300)
  r <- hdi(date)
  expect_false(any(r$lower < 1200 & r$upper > 1200))

  # The summary and the table keep their columns and add the ranges.
  s <- summary(date)
  expect_identical(attr(s, "ranges"), r)
  expect_identical(attr(as.data.frame(date), "ranges"), r)
  expect_true(all(c("median", "mean", "lower", "upper") %in% names(s)))
  shown <- paste(utils::capture.output(print(date)), collapse = "\n")
  expect_match(shown, sprintf("%.0f to %.0f \\(%.1f%%\\), %.0f to %.0f",
                              r$lower[1], r$upper[1], 100 * r$probability[1],
                              r$lower[2], r$upper[2]))
  expect_match(paste(utils::capture.output(print(s)), collapse = "\n"),
               "two: [0-9]+ to [0-9]+ \\([0-9.]+%\\), [0-9]+ to [0-9]+")
  expect_error(hdi(date, 1.5), "strictly between 0 and 1")
})
