# The default sampler against exact grid posteriors of what the cores of
# test-adaptive-posterior.R do not reach: two conflicting dates at one
# depth, whose posterior holds two readings (both dates count at their
# shared depth), a hiatus (its gap prior), a post-bomb date at the young
# end of the calendar range, and the default priors with both
# accumulation parameters free. The model is written out in R in
# helper-adaptive-model.R; each grid below is computed without the
# sampler's code.

feature_probs <- c(0.05, 0.25, 0.5, 0.75, 0.95)
# A sampler that draws the posterior keeps every z-score (an error in
# units of its batch-means Monte Carlo standard error) within this.
feature_z_limit <- 3

# Chains of the sampler on a core, each from set.seed(seed), kept records
# every 5 iterations after a burn-in of 2000.
feature_chains <- function(table, curve, seeds, iterations, ...) {
  side_by_side(seeds, function(seed) {
    seeded(seed, sedalith:::adaptive_sample(table, curve, iterations, 2000L,
                                            5L, ...))
  })
}

# The ages of each dated depth (node) of a run.
node_ages <- function(run) if (is.null(run$node_ages)) run$ages else run$node_ages

# z-scores of the chains' ages at each node against the exact quantiles
# of the grid marginals `g`: the share of draws below each.
feature_z <- function(runs, g) {
  ages <- do.call(rbind, lapply(runs, node_ages))
  q <- apply(g$marginal, 2L, model_grid_quantile, years = g$years,
             p = feature_probs)
  vapply(seq_len(ncol(ages)), function(i) {
    draws_z(ages[, i], q[, i], feature_probs, length(runs))
  }, numeric(length(feature_probs)))
}

# The starting ages of fixed-parameter runs: the exact medians.
grid_medians <- function(g) {
  apply(g$marginal, 2L, model_grid_quantile, years = g$years, p = 0.5)
}

intcal_window <- function() sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))

test_that("two conflicting dates at one depth: the sampler weighs both readings as the exact posterior does", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  curve <- intcal_window()
  # At 20 cm a date of 2900 and one of 4800 radiocarbon years: one of the
  # two is an outlier, and the age there lies near 3050 or near 5450 cal BP
  # with next to nothing between; the dates above and below leave both
  # readings.
  core <- data.frame(id = c("C-1", "C-2a", "C-2b", "C-3"),
                     age = c(2450, 2900, 4800, 6000), error = c(30, 60, 60, 40),
                     depth = c(10, 20, 20, 30), stringsAsFactors = FALSE)
  m <- 5  # kyr per m: 50 yr/cm
  d <- 1
  term <- function(i) {
    model_date_terms(core$age[i], core$error[i], 0.05, 0.001, curve)
  }
  # Both dates of the shared depth count: their likelihoods multiply.
  g <- model_grid_posterior(list(term(1), term(2) + term(3), term(4)),
                            c(0.1, 0.1), m, d, c(1700, 9500))
  split <- 4300
  young <- sum(g$marginal[g$years < split, 2])
  expect_gt(young, 0.2)
  expect_lt(young, 0.5)
  expect_lt(sum(g$marginal[abs(g$years - split) < 500, 2]), 0.01)

  table <- sedalith:::chronology_dates(core, c(0.05, 0.001), curve,
                                       shared_depths = TRUE)
  runs <- feature_chains(table, curve, 1:4, 100000L,
                         start = list(ages = grid_medians(g),
                                      accumulation_rate = 10 * m, dispersion = d),
                         fix = c("mean", "dispersion"))
  shared <- unlist(lapply(runs, function(r) node_ages(r)[, 2]))
  # Every chain crosses between the readings.
  per_chain <- vapply(runs, function(r) mean(node_ages(r)[, 2] < split), numeric(1))
  expect_true(all(per_chain > 0.05 & per_chain < 0.95),
              info = paste(round(per_chain, 3), collapse = ", "))
  z <- c(reading = draws_z(shared, split, young, length(runs)),
         feature_z(runs, g))
  expect_lt(max(abs(z)), feature_z_limit)
})

test_that("across a hiatus the sampler draws the exact posterior, its gap uniform up to the largest", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  curve <- intcal_window()
  # Two dates 10 cm apart, a hiatus halfway of at most 1000 years: the
  # ages just above and below it, and the dates' ages, against a grid of
  # four depths (the hiatus's two without dates) whose middle interval is
  # the gap.
  core <- data.frame(id = c("H-1", "H-2"), age = c(2450, 2900), error = 30,
                     depth = c(10, 20), stringsAsFactors = FALSE)
  m <- 2
  d <- 0.1
  years <- c(1700, 4000)
  K <- diff(years)
  loglik <- list(model_date_terms(2450, 30, 0.05, 0.001, curve), 0, 0,
                 model_date_terms(2900, 30, 0.05, 0.001, curve))
  weights <- list(model_cell_weights(K, 0.05, m, d), model_gap_weights(K, 1000),
                  model_cell_weights(K, 0.05, m, d))
  g <- model_grid_posterior(loglik, NULL, NA, NA, years, weights = weights)
  structure <- sedalith:::core_structure(core$depth, hiatus = 15, hiatus_max = 1000)
  expect_identical(structure$kind, c("date", "hiatus top", "hiatus bottom", "date"))
  table <- sedalith:::chronology_dates(core, c(0.05, 0.001), curve)
  runs <- feature_chains(table, curve, 1:4, 100000L, structure = structure,
                         start = list(ages = grid_medians(g),
                                      accumulation_rate = 10 * m, dispersion = d),
                         fix = c("mean", "dispersion"))
  z <- feature_z(runs, g)
  expect_lt(max(abs(z)), feature_z_limit)
})

test_that("a post-bomb date at the young end: the sampler draws the exact posterior down to the youngest age", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  # -1000 radiocarbon years on the post-bomb curve NH1: calibrated about
  # -43 and about -8 cal BP (AD 1993 and 1958); the core's ages reach down
  # to the youngest age the sampler allows, -75 cal BP.
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("nh1"))
  core <- data.frame(id = c("B-1", "B-2"), age = c(-1000, 180), error = c(40, 30),
                     depth = c(2, 10), stringsAsFactors = FALSE)
  youngest <- sedalith:::curve_youngest_year
  # Cells from the youngest age on; the curve's rows begin a few years
  # later, and a cell before them has no likelihood.
  before <- rep(-Inf, curve$first_year - youngest)
  loglik <- lapply(1:2, function(i) {
    c(before, model_date_terms(core$age[i], core$error[i], 0.05, 0.001, curve))
  })
  m <- 1
  d <- 0.5
  # Before 0 BP the sampler reads the curve between its published points,
  # within the year: there each year's likelihood is its mean over the
  # year (the accumulation prior is flat within a year), and after 0 BP
  # the nearest row's.
  years <- youngest:1500
  within <- which(years <= 0 & years >= ceiling(min(nh1_points$cal)))
  for (i in 1:2) {
    loglik[[i]][within] <- vapply(years[within], function(y) {
      t <- y - 0.5 + (seq_len(200) - 0.5) / 200
      at <- nh1_at(pmin(t, 0))
      row0 <- curve$first_year
      at$c14[t >= 0] <- curve$c14[-row0 + 1]
      at$sd[t >= 0] <- curve$sd[-row0 + 1]
      terms <- model_date_terms(core$age[i], core$error[i], 0.05, 0.001, at)
      top <- max(terms)
      if (!is.finite(top)) return(-Inf)
      top + log(mean(exp(terms - top)))
    }, numeric(1))
  }
  g <- model_grid_posterior(loglik, 0.08, m, d, c(youngest, 1500),
                            first_year = youngest)
  # Both post-bomb modes hold mass.
  top <- g$marginal[, 1]
  expect_gt(sum(top[g$years < -25]), 0.1)
  expect_gt(sum(top[g$years > -25 & g$years < 0]), 0.05)
  table <- sedalith:::chronology_dates(core, c(0.05, 0.001), curve, kinds = TRUE)
  runs <- feature_chains(table, curve, 1:4, 100000L,
                         start = list(ages = grid_medians(g),
                                      accumulation_rate = 10 * m, dispersion = d),
                         fix = c("mean", "dispersion"))
  # The mass below the ends of the years where the exact distribution
  # crosses the levels: exact wherever the density within a year is.
  ages <- do.call(rbind, lapply(runs, node_ages))
  z <- vapply(1:2, function(i) {
    cum <- cumsum(g$marginal[, i])
    cells <- vapply(feature_probs, function(p) which(cum >= p)[1], integer(1))
    draws_z(ages[, i], g$years[cells] + 0.5, cum[cells], length(runs))
  }, numeric(length(feature_probs)))
  expect_lt(max(abs(z)), feature_z_limit)
})

test_that("with the default priors and both accumulation parameters free the sampler draws the exact posterior", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  # The vague priors of the classic sampler on both parameters: on two
  # dates the posterior of the mean reaches far up, to the largest value
  # the sampler allows (1e7 kyr per m), and that of the dispersion to
  # thousands; the grid spans both in the log of the parameter.
  curve <- intcal_window()
  core <- data.frame(id = c("V-1", "V-2"), age = c(2450, 2900), error = 30,
                     depth = c(10, 30), stringsAsFactors = FALSE)
  loglik <- lapply(1:2, function(i) model_date_terms(core$age[i], 30, 0.05, 0.001, curve))
  vague <- function(lower, upper) {
    list(log_density = model_log_prior(0), span = log(c(lower, upper)))
  }
  g <- model_pair_posterior(loglik, 0.2, vague(0.01, 1e7 * (1 - 1e-9)),
                            vague(0.001, 1e6), c(1700, 4000), points = 32L)
  expect_lt(max(g$ends[c(1, 3, 4)]), 1e-3)  # the grid spans all but the truncation
  table <- sedalith:::chronology_dates(core, c(0.05, 0.001), curve)
  runs <- feature_chains(table, curve, 1:4, 200000L)
  m <- unlist(lapply(runs, `[[`, "accumulation_mean"))
  d <- unlist(lapply(runs, `[[`, "dispersion"))
  z <- c(feature_z(runs, g),
         draws_z(m, g$quantile_m(feature_probs), feature_probs, length(runs)),
         draws_z(d, g$quantile_d(feature_probs), feature_probs, length(runs)))
  expect_lt(max(abs(z)), feature_z_limit)
})
