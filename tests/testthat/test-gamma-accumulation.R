# The gamma-process accumulation model of the default sampler
# (accumulation_model = "gamma"): its density convolves over the halves of
# an interval, the sampler draws the exact grid posteriors of short cores
# under it (helper-adaptive-model.R, computed without the sampler's code),
# and a fit records it, predicts by it and names it.

gamma_log_density <- function(y, h, m, d, model = 1L) {
  .Call("sl_adaptive_log_accumulation", as.double(y), as.double(h),
        as.double(m), as.double(d), as.integer(model), PACKAGE = "sedalith")
}

test_that("the gamma model's density is the gamma law, and its law over two parts convolves to the law over the whole", {
  cases <- data.frame(h = c(0.1, 0.05, 0.02, 0.3), part = c(0.5, 0.3, 0.5, 0.8),
                      m = c(2, 1.5, 1.5, 0.4), d = c(0.05, 0.01, 0.05, 0.2))
  for (i in seq_len(nrow(cases))) {
    with(cases[i, ], {
      shape <- m^0.8 * h / d
      scale <- d * m^0.2
      y <- stats::qgamma(c(0.05, 0.3, 0.5, 0.8, 0.97), shape, scale = scale)
      expect_equal(gamma_log_density(y, h, m, d),
                   stats::dgamma(y, shape, scale = scale, log = TRUE),
                   tolerance = 1e-12)
      # The density over the whole against the convolution of the model's
      # own densities over the two parts.
      # Each half of the integral is taken in u = x^a (a the shape of the
      # part whose density is singular at 0 when a < 1), which leaves a
      # smooth integrand.
      part_density <- function(x, over) exp(gamma_log_density(x, over, m, d))
      half <- function(yi, first, second) {
        a <- m^0.8 * first / d
        f <- function(u) {
          x <- u^(1 / a)
          part_density(x, first) * part_density(yi - x, second) * x^(1 - a) / a
        }
        stats::integrate(f, 0, (yi / 2)^a, rel.tol = 1e-11, subdivisions = 1000L)$value
      }
      convolved <- vapply(y, function(yi) {
        half(yi, part * h, (1 - part) * h) + half(yi, (1 - part) * h, part * h)
      }, numeric(1))
      expect_equal(log(convolved), gamma_log_density(y, h, m, d), tolerance = 1e-6,
                   label = sprintf("case %d", i))
      # The Tweedie model, whose every interval carries an increment, does
      # not convolve so.
      tweedie <- function(x, over) exp(gamma_log_density(x, over, m, d, model = 0L))
      mid <- y[3]
      split <- stats::integrate(function(x) tweedie(x, part * h) *
                                  tweedie(mid - x, (1 - part) * h), 0, mid)$value
      expect_gt(abs(log(split) - gamma_log_density(mid, h, m, d, model = 0L)), 0.05)
    })
  }
  # No age difference has a density over no depth, nor a negative one.
  expect_identical(gamma_log_density(c(-0.1, 0, 0.1), c(0.1, 0.1, 0), 2, 0.05),
                   rep(-Inf, 3))
})

# Chains of the sampler under the gamma model, each from set.seed(seed),
# kept records every 5 iterations after a burn-in of 2000.
gamma_chains <- function(table, curve, seeds, iterations, ...) {
  side_by_side(seeds, function(seed) {
    seeded(seed, sedalith:::adaptive_sample(table, curve, iterations, 2000L, 5L,
                                            accumulation_model = "gamma", ...))
  })
}

gamma_probs <- c(0.05, 0.25, 0.5, 0.75, 0.95)

# z-scores of the chains' ages at nodes `nodes` against the exact quantiles
# of the grid marginals `g` (one column per node given).
gamma_z <- function(runs, g, nodes) {
  ages <- do.call(rbind, lapply(runs, function(r) {
    if (is.null(r$node_ages)) r$ages else r$node_ages
  }))
  q <- apply(g$marginal, 2L, model_grid_quantile, years = g$years, p = gamma_probs)
  vapply(seq_along(nodes), function(i) {
    draws_z(ages[, nodes[i]], q[, i], gamma_probs, length(runs))
  }, numeric(length(gamma_probs)))
}

test_that("under the gamma model the sampler draws the exact posterior with m and d fixed, and a depth without a date changes nothing", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  core <- data.frame(id = c("G-1", "G-2", "G-3"), age = c(2450, 2700, 2900),
                     error = 30, depth = c(10, 20, 30), stringsAsFactors = FALSE)
  m <- 2  # kyr per m: 20 yr/cm
  d <- 0.05  # a CV of 0.54 over 10 cm
  loglik <- lapply(1:3, function(i) model_date_terms(core$age[i], 30, 0.05, 0.001, curve))
  g <- model_grid_posterior(loglik, c(0.1, 0.1), m, d, c(1700, 4000),
                            model = "gamma")
  table <- sedalith:::chronology_dates(core, c(0.05, 0.001), curve)
  start <- apply(g$marginal, 2L, model_grid_quantile, years = g$years, p = 0.5)
  fixed <- list(accumulation_rate = 10 * m, dispersion = d)
  runs <- gamma_chains(table, curve, 1:4, 60000L,
                       start = c(list(ages = start), fixed),
                       fix = c("mean", "dispersion"))
  # A boundary at 15 cm splits the first interval in two of the same m and
  # d: the law of the dated ages is the same, and so is the grid.
  structure <- sedalith:::core_structure(core$depth, boundary = 15)
  split <- gamma_chains(table, curve, 5:8, 60000L, structure = structure,
                        start = c(list(ages = c(start[1], mean(start[1:2]), start[2:3])),
                                  fixed),
                        fix = c("mean", "dispersion"))
  z <- c(gamma_z(runs, g, 1:3), gamma_z(split, g, c(1, 3, 4)))
  expect_lt(max(abs(z)), 3.5)
})

# Chains with both accumulation parameters free under gamma priors (shape,
# rate) on m and d, against the exact posterior `g` of the ages (grid
# marginals) and of m and d (its quantile functions `quantile_m`,
# `quantile_d`); returns the runs.
gamma_free_check <- function(core, curve, prior_m, prior_d, g) {
  table <- sedalith:::chronology_dates(core, c(0.05, 0.001), curve)
  runs <- gamma_chains(table, curve, 1:4, 100000L, prior_mean = c(1, prior_m),
                       prior_dispersion = c(1, prior_d))
  m <- unlist(lapply(runs, `[[`, "accumulation_mean"))
  d <- unlist(lapply(runs, `[[`, "dispersion"))
  z <- c(gamma_z(runs, g, seq_len(nrow(core))),
         draws_z(m, g$quantile_m(gamma_probs), gamma_probs, length(runs)),
         draws_z(d, g$quantile_d(gamma_probs), gamma_probs, length(runs)))
  expect_lt(max(abs(z)), 3.5)
  runs
}

test_that("under the gamma model with both accumulation parameters free the sampler draws the exact posterior of a two-date core", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  # Rescaling and the ridge move (which under this model moves the
  # dispersion alone) run only when both are free.
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  core <- data.frame(id = c("P-1", "P-2"), age = c(2450, 2900), error = 30,
                     depth = c(10, 30), stringsAsFactors = FALSE)
  prior_m <- c(4, 2)
  prior_d <- c(4, 40)
  loglik <- lapply(1:2, function(i) model_date_terms(core$age[i], 30, 0.05, 0.001, curve))
  g <- model_pair_posterior(loglik, 0.2, prior_m, prior_d, c(1700, 4000),
                            points = 24L, model = "gamma")
  expect_lt(max(g$ends), 1e-3)
  gamma_free_check(core, curve, prior_m, prior_d, g)
})

# The ages (kyr) of `draws` records of the same dated ages under the gamma
# process of mean m and dispersion d (kyr per m), at design depths (m).
gamma_curves <- function(dated, ages, m, d, design, draws, minimum_age = -1) {
  sedalith:::prediction_simulate(
    matrix(ages, draws, length(ages), byrow = TRUE), rep(m, draws),
    rep(d, draws), dated, design, minimum_age, model = 2L)
}

test_that("the gamma model's curves: its bridge, the process below the deepest date and above the top given the minimum age", {
  withr::local_seed(31)
  m <- 2
  d <- 0.05
  kappa <- m^0.8 / d  # shape per m
  theta <- d * m^0.2  # kyr
  dated <- c(0.1, 0.3)
  ages <- c(1, 1.5)
  # Design depths out of order and one repeated: the law holds whatever
  # the other depths asked for.
  design <- c(0.25, 0, 0.05, 0.15, 0.1, 0.3, 0.15, 0.32, 0.4)
  draws <- 4000
  a <- gamma_curves(dated, ages, m, d, design, draws, minimum_age = 0.5)
  expect_identical(a[, 5], rep(1, draws))
  expect_identical(a[, 6], rep(1.5, draws))
  expect_identical(a[, 4], a[, 7])
  # Between the dates: the share of the age difference reached at a
  # fraction x of the interval is beta(kappa x D, kappa (1 - x) D), its mean
  # x (a flat expected rate).
  span <- diff(dated)
  for (k in c(4, 1)) {
    x <- (design[k] - dated[1]) / span
    share <- (a[, k] - ages[1]) / diff(ages)
    expect_gt(stats::ks.test(share, "pbeta", kappa * x * span,
                             kappa * (1 - x) * span)$p.value, 1e-3)
  }
  # Below: the age lost over the depth gamma(kappa h, theta), reaching every
  # depth.
  for (k in c(8, 9)) {
    expect_gt(stats::ks.test(a[, k] - ages[2], "pgamma", kappa * (design[k] - dated[2]),
                             scale = theta)$p.value, 1e-3)
  }
  # Above, given a minimum age of 0.5 kyr: the age lost up to the surface is
  # gamma below the budget of 0.5 kyr, and the depth between the process's
  # bridge of it.
  lost <- ages[1] - a[, 2]
  budget <- ages[1] - 0.5
  truncated <- function(q) {
    stats::pgamma(pmin(q, budget), kappa * dated[1], scale = theta) /
      stats::pgamma(budget, kappa * dated[1], scale = theta)
  }
  expect_true(all(a[, 2] >= 0.5))
  expect_gt(stats::ks.test(lost, truncated)$p.value, 1e-3)
  share <- (ages[1] - a[, 3]) / lost
  expect_gt(stats::ks.test(share, "pbeta", kappa * 0.05, kappa * 0.05)$p.value, 1e-3)
  # A top date younger than the minimum age: the minimum age above it.
  young <- gamma_curves(dated, c(0.3, 1.5), m, d, c(0, 0.05), 5, minimum_age = 0.5)
  expect_identical(young, matrix(0.5, 5, 2))
})

test_that("a fit records its accumulation model, predicts by it and names it; a fit saved without it has the Tweedie model", {
  core <- simulate_core(6, depth = c(5, 10, 12, 20, 26, 30), seed = 3)
  dates <- core[c("id", "age", "error", "depth")]
  fit <- fit_chronology(dates, iterations = 1500, burn_in = 500, chains = 2,
                        seed = 4, check = FALSE, accumulation_model = "gamma")
  expect_identical(fit$settings$accumulation_model, "gamma")
  expect_identical(sedalith:::prediction_model_law(fit), 2L)
  p <- predict(fit, depths = c(0, 5, 8, 30, 40), seed = 1)
  # The records' ages at a dated depth, to the thousandth of a year of the
  # prediction's rounding.
  expect_lt(max(abs(p$ages[, 2] - fit$ages[, 1])), 1e-3)
  expect_false(anyNA(p$ages))
  shown <- capture.output(print(summary(fit)))
  expect_true(any(grepl("the model: a gamma process in depth", shown, fixed = TRUE)))
  tweedie <- fit_chronology(dates, iterations = 1500, burn_in = 500, chains = 2,
                            seed = 4, check = FALSE)
  expect_identical(tweedie$settings$accumulation_model, "tweedie")
  # As a fit of the layout before the choice: no model, no version.
  old <- tweedie
  old$settings$accumulation_model <- NULL
  old$version <- NULL
  expect_identical(sedalith:::prediction_model_law(old), 1L)
  expect_identical(predict(old, depths = c(0, 8, 40), seed = 2)$ages,
                   predict(tweedie, depths = c(0, 8, 40), seed = 2)$ages)
  expect_true(any(grepl("the model: compound Poisson-gamma (Tweedie)",
                        capture.output(print(summary(old))), fixed = TRUE)))
  several <- fit_chronologies(list(a = dates, b = dates), iterations = 1000,
                              burn_in = 500, chains = 1, seed = 2, check = FALSE,
                              accumulation_model = "gamma")
  expect_identical(several$b$settings$accumulation_model, "gamma")
})

test_that("accumulation_model is checked", {
  dates <- simulate_core(3, seed = 1)
  for (bad in list("gama", NA_character_, c("tweedie", "gamma", "x"), 1)) {
    expect_error(fit_chronology(dates, accumulation_model = bad),
                 "`accumulation_model` must be \"tweedie\" (the default", fixed = TRUE)
  }
  expect_error(fit_chronology(dates, sampler = "classic", accumulation_model = "gamma"),
               "needs the adaptive sampler; leave `sampler` at its default",
               fixed = TRUE)
})

test_that("under the gamma model with both accumulation parameters free the sampler draws the exact posterior of a four-date core", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  # The ridge move of this model scales the inner ages about the line
  # between the end ages as it steps the dispersion: the two inner dated
  # depths here. The exact posterior: the grid posterior of the ages at
  # every (m, d) of an even grid in their logs, weighted by its evidence
  # and prior.
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  core <- data.frame(id = paste0("Q-", 1:4), age = c(2450, 2560, 2700, 2900),
                     error = 30, depth = c(10, 17, 24, 30), stringsAsFactors = FALSE)
  prior_m <- c(4, 2)
  prior_d <- c(4, 40)
  points <- 24L
  loglik <- lapply(1:4, function(i) model_date_terms(core$age[i], 30, 0.05, 0.001, curve))
  h <- diff(core$depth) / 100
  span <- function(p) {
    seq(log(stats::qgamma(1e-6, p[1], p[2])),
        log(stats::qgamma(1e-6, p[1], p[2], lower.tail = FALSE)), length.out = points)
  }
  log_m <- span(prior_m)
  log_d <- span(prior_d)
  grid <- expand.grid(i = seq_len(points), j = seq_len(points))
  fits <- side_by_side(seq_len(nrow(grid)), function(k) {
    model_grid_posterior(loglik, h, exp(log_m[grid$i[k]]), exp(log_d[grid$j[k]]),
                         c(1700, 4000), model = "gamma")
  })
  lp <- vapply(fits, `[[`, numeric(1), "log_evidence") +
    stats::dgamma(exp(log_m[grid$i]), prior_m[1], prior_m[2], log = TRUE) + log_m[grid$i] +
    stats::dgamma(exp(log_d[grid$j]), prior_d[1], prior_d[2], log = TRUE) + log_d[grid$j]
  w <- exp(lp - max(lp))
  w <- w / sum(w)
  mass_m <- tapply(w, grid$i, sum)
  mass_d <- tapply(w, grid$j, sum)
  expect_lt(max(c(mass_m[c(1, points)], mass_d[c(1, points)])) / max(w), 1e-3)
  g <- list(years = fits[[1]]$years,
            marginal = Reduce(`+`, Map(function(f, wk) f$marginal * wk, fits, w)),
            quantile_m = model_log_grid_quantile(log_m, mass_m),
            quantile_d = model_log_grid_quantile(log_d, mass_d))
  runs <- gamma_free_check(core, curve, prior_m, prior_d, g)
  # The ridge move is taken often enough to matter.
  expect_gt(min(vapply(runs, function(r) r$acceptance[["ridge"]], numeric(1))), 0.05)
})
