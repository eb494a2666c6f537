# The adaptive sampler against answers computed without its code: exact
# grid posteriors of a three-date core, simulation-based calibration on
# small cores drawn from the model, coverage of the true ages of simulated
# cores (from the model and from processes it does not assume), and cores
# that used to freeze the classic sampler. The model is written out in R in
# helper-adaptive-model.R.

# Three dates 10 cm apart: the first on the plateau near 2450 BP, where
# its calibrated density spreads over several modes; the second younger in
# radiocarbon than the first, a mild outlier.
grid_core <- data.frame(id = c("G-1", "G-2", "G-3"), age = c(2450, 2380, 2900),
                        error = 30, depth = c(10, 20, 30),
                        stringsAsFactors = FALSE)
grid_years <- c(1700, 4000)
grid_probs <- c(0.05, 0.25, 0.5, 0.75, 0.95)

# Exact quantiles of the ages and outlier probabilities from a grid
# posterior, and the z-scores of chains of the sampler against them: the
# share of draws below each exact quantile, and of draws with a kind-1
# outlier, against the exact probability, in units of its batch-means
# error.
grid_exact <- function(g, core, curve) {
  rows <- g$years - model_first_year + 1
  outlier <- vapply(seq_len(nrow(core)), function(i) {
    p <- model_date_terms(core$age[i], core$error[i], 0.05, 0.001, curve,
                          kind1 = TRUE)
    sum(g$marginal[, i] * p[rows])
  }, numeric(1))
  list(q = apply(g$marginal, 2L, model_grid_quantile, years = g$years,
                 p = grid_probs),
       outlier = outlier)
}
grid_z <- function(runs, exact) {
  chains <- length(runs)
  ages <- do.call(rbind, lapply(runs, `[[`, "ages"))
  outlier <- do.call(rbind, lapply(runs, `[[`, "outlier1"))
  z_ages <- vapply(seq_len(ncol(ages)), function(i) {
    draws_z(ages[, i], exact$q[, i], grid_probs, chains)
  }, numeric(length(grid_probs)))
  z_outlier <- vapply(seq_len(ncol(ages)), function(i) {
    # P(outlier1 = 1) as the share of draws with outlier1 <= 0, against 1 - P.
    draws_z(outlier[, i], 0, 1 - exact$outlier[i], chains)
  }, numeric(1))
  list(ages = z_ages, outlier = z_outlier)
}

# Chains of the sampler on the grid core, each from set.seed(seed).
grid_chains <- function(table, curve, seeds, iterations, ...) {
  side_by_side(seeds, function(seed) {
    seeded(seed, sedalith:::adaptive_sample(table, curve, iterations, 2000L,
                                            5L, ...))
  })
}

# A sampler that draws the posterior puts each z-score near N(0, 1); 4 is
# beyond the 0.001 level after Bonferroni over the 18 to 23 comparisons.
grid_z_limit <- 4

test_that("the sampler draws the exact posterior of a three-date core with m and d fixed", {
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  m <- 2  # kyr per m: 20 yr/cm
  d <- 0.1
  loglik <- lapply(seq_len(3), function(i) {
    model_date_terms(grid_core$age[i], 30, 0.05, 0.001, curve)
  })
  g <- model_grid_posterior(loglik, diff(grid_core$depth) / 100, m, d, grid_years)
  exact <- grid_exact(g, grid_core, curve)
  # The case is what it should be: a mild outlier, a first age spread
  # over the plateau.
  expect_gt(exact$outlier[2], 0.1)
  expect_gt(diff(exact$q[c(1, 5), 1]), 200)

  table <- sedalith:::chronology_dates(grid_core, c(0.05, 0.001), curve)
  runs <- grid_chains(table, curve, 1:4, 250000L,
                      start = list(ages = exact$q[3, ],
                                   accumulation_rate = 10 * m, dispersion = d),
                      fix = c("mean", "dispersion"))
  z <- grid_z(runs, exact)
  expect_lt(max(abs(z$ages)), grid_z_limit)
  expect_lt(max(abs(z$outlier)), grid_z_limit)
})

test_that("with one accumulation parameter free the sampler draws the exact posterior, and a stale target does not", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  loglik <- lapply(seq_len(3), function(i) {
    model_date_terms(grid_core$age[i], 30, 0.05, 0.001, curve)
  })
  h <- diff(grid_core$depth) / 100
  table <- sedalith:::chronology_dates(grid_core, c(0.05, 0.001), curve)
  cases <- list(
    # d under a gamma prior (shape 4, rate 40: mean 0.1), m at 2 kyr per m.
    list(which = "d", fix = "mean", prior = c(1, 4, 40),
         log_x = seq(log(stats::qgamma(1e-6, 4, 40)),
                     log(stats::qgamma(1e-8, 4, 40, lower.tail = FALSE)),
                     length.out = 25)),
    # m under the default prior (on 1 / m), d at 0.1.
    list(which = "m", fix = "dispersion", prior = c(0, 0.01, 100),
         log_x = seq(log(0.05), log(100), length.out = 25)))
  for (case in cases) {
    m <- 2
    d <- 0.1
    g <- model_grid_posterior_parameter(loglik, h, m, d, case$which, case$log_x,
                                        do.call(model_log_prior, as.list(case$prior)),
                                        grid_years)
    expect_lt(max(g$ends), 1e-5)  # the grid spans the posterior
    exact <- grid_exact(g, grid_core, curve)
    q_x <- g$quantile(grid_probs)
    priors <- list(prior_mean = sedalith:::adaptive_vague_prior,
                   prior_dispersion = sedalith:::adaptive_vague_prior)
    priors[[if (case$which == "m") "prior_mean" else "prior_dispersion"]] <- case$prior
    z_of <- function(stale) {
      runs <- do.call(grid_chains, c(
        list(table, curve, 1:4, 200000L,
             start = list(ages = exact$q[3, ], accumulation_rate = 10 * m,
                          dispersion = d),
             fix = case$fix, stale_target = stale), priors))
      z <- grid_z(runs, exact)
      x <- unlist(lapply(runs, `[[`,
                         if (case$which == "m") "accumulation_mean" else "dispersion"))
      c(z$ages, z$outlier, draws_z(x, q_x, grid_probs, length(runs)))
    }
    expect_lt(max(abs(z_of(FALSE))), grid_z_limit, label = paste(case$which, "free"))
    # Comparing against a target cached when the parameter last moved is
    # caught.
    expect_gt(max(abs(z_of(TRUE))), grid_z_limit,
              label = paste(case$which, "free, stale target"))
  }
})

test_that("with both accumulation parameters free the sampler draws the exact posterior of a two-date core", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  # The joint moves of ages, m and d (rescaling, the ridge of m and d) run
  # only when both are free.
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  core <- grid_core[c(1, 3), ]
  prior_m <- c(4, 2)
  prior_d <- c(4, 8)
  loglik <- lapply(seq_len(2), function(i) {
    model_date_terms(core$age[i], 30, 0.05, 0.001, curve)
  })
  g <- model_pair_posterior(loglik, diff(core$depth) / 100, prior_m, prior_d,
                            grid_years)
  exact <- grid_exact(g, core, curve)
  table <- sedalith:::chronology_dates(core, c(0.05, 0.001), curve)
  runs <- grid_chains(table, curve, 1:4, 200000L, prior_mean = c(1, prior_m),
                      prior_dispersion = c(1, prior_d))
  z <- grid_z(runs, exact)
  m <- unlist(lapply(runs, `[[`, "accumulation_mean"))
  d <- unlist(lapply(runs, `[[`, "dispersion"))
  z <- c(z$ages, z$outlier,
         draws_z(m, g$quantile_m(grid_probs), grid_probs, length(runs)),
         draws_z(d, g$quantile_d(grid_probs), grid_probs, length(runs)))
  expect_lt(max(abs(z)), grid_z_limit)
})

test_that("ranks of true ages, accumulation mean and dispersion among posterior draws are uniform", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  # Simulation-based calibration: cores of 3 to 5 dates drawn from the
  # model under gamma priors on m (mean 2 kyr per m) and d (mean 0.5), the
  # first age uniform within the age range and a core whose last age falls
  # beyond it drawn again, as the sampler truncates the prior. Each is fitted
  # with the same priors and range; L = 99 draws 20 iterations apart are
  # all but independent (the accumulation parameters' autocorrelation is
  # about 0.5 at lag 1 and 0 by lag 10).
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  prior_m <- c(4, 2)
  prior_d <- c(4, 8)
  range <- c(1000, 12000)
  L <- 99L
  thinning <- 20L
  burn_in <- 2000L
  replicates <- 200L
  ranks <- side_by_side(seq_len(replicates), function(rep) {
    seeded(rep, {
      n <- sample(3:5, 1)
      depth <- cumsum(c(stats::runif(1, 0, 20), stats::runif(n - 1, 3, 20)))
      error <- round(stats::runif(n, 20, 60))
      core <- model_draw_core(n, depth, error, prior_m, prior_d, range, curve)
      table <- sedalith:::chronology_dates(core$dates, c(0.05, 0.001), curve)
      run <- sedalith:::adaptive_sample(
        table, curve, burn_in + 1L + L * thinning, burn_in, thinning,
        prior_mean = c(1, prior_m), prior_dispersion = c(1, prior_d),
        age_range = range)
      stopifnot(nrow(run$ages) == L)
      c(top = sum(run$ages[, 1] < core$ages[1]),
        second = sum(run$ages[, 2] < core$ages[2]),
        bottom = sum(run$ages[, n] < core$ages[n]),
        mean = sum(run$accumulation_mean < core$m),
        dispersion = sum(run$dispersion < core$d))
    })
  })
  ranks <- do.call(rbind, ranks)
  p <- apply(ranks, 2L, rank_uniformity, L = L, bins = 10L)
  expect_true(all(p > 0.001 / length(p)),
              info = paste(names(p), signif(p, 3), collapse = ", "))
})

test_that("95% intervals cover the true ages of simulated cores, at and between dated depths", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  kinds <- c("simulate", "smooth", "abrupt", "outliers")
  jobs <- expand.grid(seed = 1:5, kind = kinds, stringsAsFactors = FALSE)
  covered <- side_by_side(seq_len(nrow(jobs)), function(j) {
    core <- known_core(jobs$kind[j], jobs$seed[j], curve)
    fit <- fit_chronology(core$dates, seed = jobs$seed[j])
    s <- summary(fit)
    between <- predict(fit, depths = core$mid, seed = jobs$seed[j])$summary
    list(dated = core$true >= s$lower & core$true <= s$upper,
         between = core$true_mid >= between$lower & core$true_mid <= between$upper)
  })
  dated <- lapply(covered, `[[`, "dated")
  between <- lapply(covered, `[[`, "between")
  info <- paste(sprintf("%s: %.3f at dated depths, %.3f between", kinds,
                        tapply(vapply(dated, mean, 1), jobs$kind, mean)[kinds],
                        tapply(vapply(between, mean, 1), jobs$kind, mean)[kinds]),
                collapse = "; ")
  pooled <- c(dated = mean(unlist(dated)), between = mean(unlist(between)))
  expect_true(all(pooled >= 0.90 & pooled <= 0.98), info = info)
  # No kind, and no core, far off: a frozen chain covers next to nothing.
  expect_true(all(tapply(vapply(dated, mean, 1), jobs$kind, mean) >= 0.85),
              info = info)
  expect_gte(min(vapply(dated, mean, 1)), 0.7)
})

test_that("cores that froze the classic sampler move at every dated depth in every chain", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  local_generator()
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  msb2k <- utils::read.table(
    system.file("extdata", "MSB2K_combined_untied_dets.txt", package = "sedalith"),
    header = TRUE, stringsAsFactors = FALSE)[c("labID", "age", "error", "depth")]
  # Two pairs of equal radiocarbon ages: the tie the bundled file breaks by
  # a year, and one more.
  tied <- msb2k
  tied$age[tied$labID == "GrA-18320"] <- 5293
  tied$age[tied$labID == "GrA-19488"] <- tied$age[tied$labID == "GrA-19485"]
  # All 40 dates, the replicates of one depth 1e-7 cm apart.
  replicates <- utils::read.csv(system.file("extdata", "MSB2K.csv", package = "sedalith"),
                                strip.white = TRUE)
  names(replicates) <- trimws(names(replicates))
  replicates$depth <- replicates$depth +
    1e-7 * (stats::ave(replicates$depth, replicates$depth, FUN = seq_along) - 1)
  micrometres <- transform(msb2k, depth = depth / 10000)
  deeper <- transform(msb2k, depth = depth * 10)
  long <- seeded(2, simulate_core(200))[c("id", "age", "error", "depth")]
  cases <- list(
    list(name = "two pairs of tied ages", dates = tied),
    list(name = "replicates 1e-7 cm apart", dates = replicates),
    list(name = "depths in micrometres", dates = micrometres),
    list(name = "depths x10", dates = deeper),
    # The default burn-in and thinning, fewer kept records: 399 per chain.
    list(name = "200 simulated dates", dates = long, iterations = 4000L))
  expect_gte(sum(duplicated(tied$age)), 2L)
  expect_gte(sum(duplicated(long$age)), 2L)
  expect_equal(min(diff(replicates$depth)), 1e-7, tolerance = 1e-6)

  if (requireNamespace("future", quietly = TRUE) && test_cores() > 1L) {
    old <- future::plan(future::multicore, workers = test_cores())
    withr::defer(future::plan(old))
  }
  sedalith::curve_file("intcal20")
  for (case in cases) {
    fit <- fit_chronology(case$dates, seed = 1, iterations = case$iterations)
    shares <- vapply(fit$chains, function(chain) {
      apply(chain$ages, 2L, unchanged_share)
    }, numeric(nrow(fit$dates)))
    expect_lte(max(shares), 0.05, label = sprintf(
      "largest share of unchanged records (%s; %d chains of %d records)",
      case$name, length(fit$chains), nrow(fit$chains[[1]]$ages)))
  }
})
