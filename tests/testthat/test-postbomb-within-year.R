# Post-bomb dates resolved within the calendar year: the curve read
# linearly between the published points of a zone before 0 BP, in the
# calibration grid and in the adaptive sampler, against densities computed
# here from the curve files alone; and every other curve read as before.

test_that("a post-bomb curve is read between its published points before 0 BP and on its rows after", {
  nh1 <- sedalith:::curve_resolve("nh1")
  # At and between the published points, including the steep limbs.
  t <- c(-69.5, -63.25, -14.5, -13.5, -13.1, -12.5, -9.77, -5.5, -0.5, -0.2)
  at <- sedalith:::curve_at(nh1, t)
  expect_equal(at$c14, nh1_at(t)$c14, tolerance = 1e-12)
  expect_equal(at$sd, nh1_at(t)$sd, tolerance = 1e-12)
  expect_identical(at$c14[4], -4859)  # the 1963.5 point, not a smoothed row
  # From 0 BP on, and on every curve that does not reach before -5 BP, the
  # nearest annual row as before.
  old <- c(0, 0.49, 0.5, 1.2, 250.5, 26000)
  rows <- floor(old - nh1$first_year + 0.5) + 1
  expect_identical(sedalith:::curve_at(nh1, old)$c14, nh1$c14[rows])
  for (key in c("intcal20", "shcal20", "marine20")) {
    curve <- sedalith:::curve_resolve(key)
    expect_null(sedalith:::curve_young_points(curve), label = key)
    years <- sedalith:::curve_years(curve)
    expect_identical(sedalith:::curve_at(curve, years), list(c14 = curve$c14, sd = curve$sd),
                     label = key)
    grid <- sedalith:::curve_grid_density(2450, 30, curve)
    expect_identical(grid$cal, years, label = key)
    density <- stats::dnorm(2450, curve$c14, sqrt(curve$sd^2 + 30^2))
    expect_identical(grid$density, density / sum(density), label = key)
  }
  # The South Hemisphere zones, given on whole years, are read between
  # them and continue into SHCal20 at 0 BP.
  sh <- sedalith:::curve_resolve("sh3")
  years <- sedalith:::curve_years(sh)
  expect_equal(sedalith:::curve_at(sh, -30.25)$c14,
               0.75 * sh$c14[years == -30] + 0.25 * sh$c14[years == -31])
  expect_equal(sedalith:::curve_at(sh, -1e-9)$c14, sh$c14[years == 0], tolerance = 1e-9)
  # A user's curve reaching before -5 BP is read between its annual rows.
  lake <- sedalith:::curve_user(data.frame(cal = c(-40, 0, 1000),
                                           c14 = c(-800, 0, 1000), error = 10),
                                "lake", "lake")
  expect_equal(sedalith:::curve_at(lake, c(-20.5, -0.25))$c14, c(-410, -5))
})

test_that("a date on a steep post-bomb limb calibrates to its exact density within the year", {
  # -300 +- 15 on NH1: the falling limb of 2011-2014 and the rising limb
  # of 1956-1957, where the curve climbs some 300 14C years a year.
  cal <- calibrate_dates(data.frame(id = "B", age = -300, error = 15, curve = "nh1"),
                         seed = 4)
  expect_identical(cal$dates$method, "grid")
  # The curve shown with it is the one calibrated on: the published points
  # before 0 BP, the annual rows after.
  shown <- cal$curve_tables$NH1
  expect_identical(shown$c14[match(c(-14.5, -13.5, 0, 1), shown$cal)],
                   c(-5153, -4859, nh1_points$c14[nrow(nh1_points)],
                     sedalith:::curve_resolve("nh1")$c14[71]))
  expect_false(is.unsorted(shown$cal, strictly = TRUE))
  x <- cal$samples[, "B"]
  # The grid: cells of 0.001 yr before 0.5 BP, each the density at its
  # centre times its width.
  grid <- sedalith:::curve_grid_density(-300, 15, sedalith:::curve_resolve("nh1"))
  fine <- grid$cal < 0.5
  centres <- -69.5 + (seq_len(70000) - 0.5) / 1000
  expect_equal(grid$cal[fine], centres, tolerance = 1e-12)
  young <- centres < 0
  at <- nh1_at(centres[young])
  density <- stats::dnorm(-300, at$c14, sqrt(at$sd^2 + 15^2)) / 1000
  expect_equal(grid$density[fine][young] / sum(grid$density[fine][young]),
               density / sum(density), tolerance = 1e-10)
  # Quantiles of the exact density, by the trapezoid rule on steps of
  # 1e-4 yr: the grid's and the draws' (within their Monte Carlo error).
  t <- seq(-69.5, 0, by = 1e-4)
  at <- nh1_at(t)
  cdf <- cumsum(stats::dnorm(-300, at$c14, sqrt(at$sd^2 + 15^2)))
  cdf <- cdf / cdf[length(cdf)]
  p <- c(0.025, 0.1, 0.25, 0.5, 0.75, 0.9, 0.975)
  exact <- stats::approx(cdf, t, xout = p, ties = "ordered")$y
  grid_cdf <- cumsum(grid$density)
  grid_q <- stats::approx(grid_cdf, grid$cal + grid$width / 2, xout = p,
                          ties = "ordered")$y
  expect_lt(max(abs(grid_q - exact)), 0.003)
  z <- (vapply(exact, function(q) mean(x <= q), 0) - p) / sqrt(p * (1 - p) / length(x))
  expect_lt(max(abs(z)), 4)
  # The two limbs and nothing between.
  expect_gt(mean(x > -64.5 & x < -60.5), 0.75)
  expect_gt(mean(x > -7.5 & x < -5.5), 0.1)
  expect_lt(mean(x > -60.5 & x < -7.5), 0.001)
})

test_that("the sampler draws the exact posterior of a two-date post-bomb core", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  # Two NH1 dates 4 cm apart, m and d fixed: B on the rising limb of
  # 1958-1959 (some 900 14C years a year), A after it on the falling limb
  # of 1977 or the rising limb of 1962-1963 (2000 a year); the exact posterior on cells of 0.001 yr from -69.5 to 0.5 BP
  # (their outlier kinds leave no mass after 1950 worth counting).
  core <- data.frame(id = c("A", "B"), age = c(-2500, -1000), error = c(25, 20),
                     depth = c(0, 4), stringsAsFactors = FALSE)
  m <- 0.15  # kyr per m: 1.5 yr/cm
  d <- 0.01
  width <- 0.001
  centres <- -69.5 + (seq_len(70000) - 0.5) * width
  at <- nh1_at(pmin(centres, 0))
  at$c14[centres >= 0] <- nh1_points$c14[nrow(nh1_points)]
  at$sd[centres >= 0] <- nh1_points$sd[nrow(nh1_points)]
  loglik <- lapply(1:2, function(i) {
    model_date_terms(core$age[i], core$error[i], 0.05, 0.001, at)
  })
  # model_grid_posterior() on these cells: rows 1 .. G.
  G <- length(centres)
  g <- model_grid_posterior(loglik, 0.04, NA, NA,
                            c(model_first_year, model_first_year + G - 1),
                            weights = list(model_cell_weights(G - 1, 0.04, m, d,
                                                              width = width)))
  p <- c(0.05, 0.25, 0.5, 0.75, 0.95)
  exact <- apply(g$marginal, 2L, function(mass) {
    cum <- cumsum(mass)
    stats::approx(cum, centres + width / 2, xout = p, ties = "ordered")$y
  })
  # The case is what it should be: A two-moded, B within a year.
  expect_gt(diff(exact[c(1, 5), 1]), 5)
  expect_lt(diff(exact[c(1, 5), 2]), 1)

  curve <- sedalith:::curve_window(sedalith:::curve_resolve("nh1"))
  table <- sedalith:::chronology_dates(core, c(0.05, 0.001), curve, kinds = TRUE)
  runs <- side_by_side(1:4, function(seed) {
    seeded(seed, sedalith:::adaptive_sample(
      table, curve, 60000L, 2000L, 5L,
      start = list(ages = sort(exact[3, ]), accumulation_rate = 10 * m,
                   dispersion = d),
      fix = c("mean", "dispersion")))
  })
  ages <- do.call(rbind, lapply(runs, `[[`, "ages"))
  z <- vapply(1:2, function(i) draws_z(ages[, i], exact[, i], p, 4L), numeric(5))
  expect_lt(max(abs(z)), 4)
})

test_that("simulate_core() draws post-bomb dates from the curve between its published points", {
  core <- simulate_core(200, depth = 1:200, accumulation_rate = 0.2, shape = 50,
                        curve = "nh1", error = 20, top_age = -45, seed = 7)
  young <- core$true_age < 0
  expect_gt(sum(young), 150)
  expect_gt(sum(core$true_age > -15 & core$true_age < -12), 10)  # the 1963 peak
  at <- nh1_at(core$true_age[young])
  z <- (core$age[young] - at$c14) / sqrt(at$sd^2 + 20^2)
  expect_lt(abs(mean(z)), 4 / sqrt(sum(young)))
  expect_lt(abs(stats::sd(z) - 1), 0.2)
})
