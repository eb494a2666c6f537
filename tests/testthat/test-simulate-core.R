test_that("a simulated core holds dates in depth order with increasing true ages", {
  core <- simulate_core(12, depth = c(2, 5.5, seq(10, 100, by = 10)),
                        accumulation_rate = 30, seed = 4)
  expect_named(core, c("id", "age", "error", "depth", "true_age"))
  expect_identical(core$id, paste0("S-", 1:12))
  expect_identical(core$depth, c(2, 5.5, seq(10, 100, by = 10)))
  expect_identical(core$error, rep(30, 12))
  expect_true(all(diff(core$true_age) > 0))
  expect_true(all(core$true_age > 0))
  expect_identical(core$age, round(core$age))
  # The whole column of years per cm has the mean it was asked for.
  long <- simulate_core(1, depth = 20000, accumulation_rate = 1.2, seed = 5)
  expect_equal(long$true_age / 20000, 1.2, tolerance = 0.03)
  # The top of the core is at `top_age`, and a slice at 0 cm is that old.
  top <- simulate_core(2, depth = c(0, 1), top_age = -5, seed = 6)
  expect_identical(top$true_age[1], -5)
})

test_that("radiocarbon ages scatter around the curve at the true ages", {
  core <- simulate_core(200, depth = seq(1, 400, by = 2), error = 25,
                        accumulation_rate = 25, seed = 7)
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  cal <- -5:26000
  c14 <- approx(cal, curve$c14, xout = core$true_age)$y
  sd <- sqrt(approx(cal, curve$sd, xout = core$true_age)$y^2 + 25^2)
  z <- (core$age - c14) / sd
  expect_lt(abs(mean(z)), 0.3)
  expect_gt(sd(z), 0.8)
  expect_lt(sd(z), 1.2)
  expect_true(all(abs(z) < 5))
  # On another curve, the same true ages give other radiocarbon ages.
  marine <- simulate_core(200, depth = seq(1, 400, by = 2), error = 25,
                          accumulation_rate = 25, curve = "marine20", seed = 7)
  expect_identical(marine$true_age, core$true_age)
  expect_gt(mean(marine$age - core$age), 200)
})

test_that("a seed reproduces a core and leaves the session's stream alone", {
  set.seed(11)
  before <- .Random.seed
  a <- simulate_core(8, seed = 3)
  expect_identical(.Random.seed, before)
  expect_identical(simulate_core(8, seed = 3), a)
  expect_false(identical(simulate_core(8, seed = 4), a))
  set.seed(12)
  b <- simulate_core(8)
  set.seed(12)
  expect_identical(simulate_core(8), b)
})

test_that("a simulated core fits with fit_chronology()", {
  core <- simulate_core(5, error = c(20, 25, 30, 35, 40), seed = 2)
  fit <- fit_chronology(core, iterations = 1500, burn_in = 200, thinning = 5,
                        seed = 1)
  expect_identical(fit$dates$id, core$id)
  expect_identical(fit$dates$error, core$error)
  expect_identical(ncol(fit$ages), 5L)
})

test_that("simulate_core() arguments are checked", {
  expect_error(simulate_core(0), "`n` must be at least 1")
  expect_error(simulate_core(3, depth = c(1, 2)), "`depth` must be 3 finite depths")
  expect_error(simulate_core(2, depth = c(1, -2)), "`depth` must be 2 finite depths")
  expect_error(simulate_core(3, depth = c(1, 3, 3)), "`depth` must increase")
  expect_error(simulate_core(3, accumulation_rate = 0), "must be positive")
  expect_error(simulate_core(3, shape = -1), "must be positive")
  expect_error(simulate_core(3, error = c(10, 20)), "`error` must be positive")
  expect_error(simulate_core(3, error = 0), "`error` must be positive")
  expect_error(simulate_core(3, top_age = -10), "`top_age` must be -5 cal BP or older, where IntCal20 starts")
  expect_error(simulate_core(3, top_age = -70, curve = "nh1"), "`top_age` must be -69 cal BP")
  expect_identical(simulate_core(2, depth = c(0, 1), top_age = -60, curve = "nh1",
                                 seed = 1)$true_age[1], -60)
  expect_error(simulate_core(3, seed = 1.5), "`seed` must be a single whole number")
  expect_error(simulate_core(3, curve = "intcal13"), "`curve` must be the name")
  expect_error(simulate_core(3, depth = c(10, 500, 1000), accumulation_rate = 80,
                             seed = 1),
               "beyond the end of the curve at 55000 cal BP")
})
