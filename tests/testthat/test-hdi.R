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
