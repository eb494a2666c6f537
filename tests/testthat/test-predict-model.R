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
