# The curves of fits of the default sampler: the walk above the first date
# drawn from its law given the minimum age, where predict redraws it.

upward_walks <- function(top, top_age, mean, dispersion, design, minimum_age,
                         draws, conditioned) {
  .Call("sl_upward_walks", top, top_age, mean, dispersion, design,
        minimum_age, as.integer(draws), conditioned, PACKAGE = "sedalith")
}

test_that("the walk drawn given the minimum age has the law of the redrawn walk", {
  # Cases where most redrawn walks keep to the minimum age at the first or
  # second try (m: metres and kyr): one event within reach or none, with
  # increments far larger than the budget; several; some thirty.
  cases <- list(
    list(what = "few events", top = 0.2, top_age = 1, mean = 5,
         dispersion = 2, minimum_age = 0),
    list(what = "large increments", top = 0.1, top_age = 6, mean = 20,
         dispersion = 30, minimum_age = 0),
    list(what = "several events", top = 0.3, top_age = 1.5, mean = 5,
         dispersion = 0.3, minimum_age = 0),
    list(what = "thirty events", top = 0.5, top_age = 1.45, mean = 3,
         dispersion = 0.05, minimum_age = 0.05))
  withr::local_seed(21)
  draws <- 4000
  for (case in cases) {
    design <- seq(0, case$top, length.out = 5)
    args <- case[c("top", "top_age", "mean", "dispersion")]
    redrawn <- do.call(upward_walks, c(args, list(design, case$minimum_age,
                                                  draws, FALSE)))
    direct <- do.call(upward_walks, c(args, list(design, case$minimum_age,
                                                 draws, TRUE)))
    # The redrawn walks never reached their limit of redraws here.
    expect_true(all(redrawn >= case$minimum_age), info = case$what)
    expect_true(all(direct >= case$minimum_age), info = case$what)
    expect_identical(direct[, 5], rep(case$top_age, draws), info = case$what)
    for (k in 1:4) {
      p <- suppressWarnings(stats::ks.test(redrawn[, k], direct[, k])$p.value)
      expect_gt(p, 1e-3)
      se <- sqrt((stats::var(redrawn[, k]) + stats::var(direct[, k])) / draws)
      expect_lt(abs(mean(redrawn[, k]) - mean(direct[, k])), 4 * se)
    }
  }
})

test_that("the walk given the minimum age: its limits", {
  withr::local_seed(22)
  design <- c(0, 0.05, 0.1, 0.2)
  # A top age younger than the minimum age: the minimum age everywhere
  # above, as the redrawing ends (the dated depth included).
  below <- upward_walks(0.1, 0.3, 5, 2, design, 0.5, 20, TRUE)
  expect_identical(below[, 1:3], matrix(0.5, 20, 3))
  expect_identical(below[, 4], rep(0, 20))
  expect_identical(upward_walks(0.1, 0.3, 5, 2, design, 0.5, 5, FALSE)[, 1:3],
                   matrix(0.5, 5, 3))
  # Only the dated depth above it: its age.
  expect_identical(upward_walks(0, 0.3, 5, 2, design, 0, 3, TRUE)[, 1],
                   rep(0.3, 3))
  # A budget of almost nothing against huge increments, where nearly every
  # free walk is younger than the minimum age (the redrawn walk then
  # raises most records to the minimum age): the walks keep to it, spread
  # over the budget, and lose the most at the surface.
  tight <- upward_walks(0.085, 4.5, 500, 30, c(0, 0.04, 0.085), 0, 2000, TRUE)
  expect_true(all(tight >= 0 & tight <= 4.5))
  expect_true(all(tight[, 1] <= tight[, 2] & tight[, 2] <= tight[, 3]))
  expect_lt(mean(tight[, 1] == 0), 0.01)
  expect_gt(stats::sd(tight[, 1]), 0.5)
})

test_that("predict() of a two-date fit of the default sampler keeps to the minimum age", {
  core <- simulate_core(2, depth = c(8.5, 28.5), seed = 4)
  fit <- fit_chronology(core[c("id", "age", "error", "depth")],
                        iterations = 3000, burn_in = 500, seed = 4)
  p <- predict(fit, depths = c(0, 4, 8.5, 20, 28.5), seed = 1)
  expect_true(all(p$ages >= 0))
  expect_true(all(p$ages[, 1] <= p$ages[, 2] & p$ages[, 2] <= p$ages[, 3]))
  # The records' ages at the dated depths, as the samples hold them.
  held <- round(fit$ages / 1000, 6) * 1000
  expect_equal(unname(p$ages[, c(3, 5)]), unname(held), tolerance = 1e-9)
})

# Bridges of one interval: the dated depths 0 and 5 cm, ages in kyr.
bridges <- function(ages, mean, dispersion, design, draws, flat) {
  .Call("sl_bridges", c(0, 0.05), ages, mean, dispersion, design,
        as.integer(draws), flat, PACKAGE = "sedalith")
}

test_that("the bridges of the default sampler's model have a flat expected rate", {
  withr::local_seed(23)
  design <- seq(0, 0.05, by = 0.005)
  draws <- 20000
  # A record of the simulated core of steady rate that showed the peaks
  # (20 yr/cm, dispersion of the fit's median).
  for (ages in list(c(1, 1.1), c(1, 1.25))) {
    flat <- bridges(ages, 1.29, 0.0487, design, draws, TRUE)
    # The dated ages unchanged, the ages in order between them.
    expect_identical(flat[, 1], rep(ages[1], draws))
    expect_identical(flat[, 11], rep(ages[2], draws))
    expect_true(all(t(apply(flat, 1, diff)) >= 0))
    steps <- t(apply(flat, 1, diff)) / 0.005
    rate <- diff(ages) / 0.05
    se <- apply(steps, 2, stats::sd) / sqrt(draws)
    # Every step of 0.5 cm, those next to the dated depths and those in
    # mid-interval alike, at the interval's rate within the Monte Carlo
    # error.
    expect_true(all(abs(colMeans(steps) - rate) < 4 * se))
  }
  # The bridge of the classic routine, whose shares of the age ignore the
  # lengths of the segments, is steeper next to the dated depths: the
  # artefact the model's bridge removes.
  classic <- bridges(c(1, 1.1), 1.29, 0.0487, design, draws, FALSE)
  steps <- colMeans(t(apply(classic, 1, diff)) / 0.005)
  expect_gt(steps[1] / steps[5], 1.5)
  expect_gt(steps[10] / steps[6], 1.5)
})

test_that("the bridge's events follow their law given the interval's age difference", {
  # An independent draw of the model: N Poisson, N uniform events, the
  # gamma process of (N + 1) alpha / (alpha + 1) over the interval at
  # them; kept when
  # the age difference falls within 1% of the bridge's. The share of the
  # age difference reached at mid-interval then has the bridge's law.
  withr::local_seed(24)
  mean <- 1.29
  dispersion <- 0.0487
  events <- mean^0.8 / (0.8 * dispersion)
  scale <- 0.2 * dispersion * mean^0.2
  alpha <- 4
  span <- 0.2  # twice the model's mean: more events than the Poisson's
  n <- stats::rpois(600000, events * 0.05)
  total <- stats::rgamma(length(n), (n + 1) * alpha, scale = scale)
  kept <- n[abs(total - span) < 0.01 * span]
  expect_gt(length(kept), 3000)
  expect_gt(mean(kept), events * 0.05 * 1.3)
  share <- vapply(kept, function(k) {
    cuts <- c(0, sort(stats::runif(k)), 1)
    g <- stats::rgamma(k + 1, (k + 1) * alpha / (alpha + 1) * diff(cuts))
    stats::approx(cuts, c(0, cumsum(g)) / sum(g), xout = 0.5)$y
  }, 0)
  flat <- bridges(c(1, 1 + span), mean, dispersion, c(0, 0.025, 0.05), 5000,
                  TRUE)
  bridge_share <- (flat[, 2] - 1) / span
  expect_gt(stats::ks.test(share, bridge_share)$p.value, 1e-3)
})
