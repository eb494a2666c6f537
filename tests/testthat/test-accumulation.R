# Priors of the accumulation parameters, and the accumulation rates of a
# core by depth and by age.

test_that("priors are checked once, when made, and print what they are", {
  prior <- accumulation_prior(mean = 20, shape = 4)
  expect_s3_class(prior, "sedalith_prior")
  expect_identical(unclass(prior), list(parameter = "accumulation", mean = 20,
                                        shape = 4, rate = 0.2))
  expect_identical(dispersion_prior(2)$rate, 0.75)
  expect_output(print(prior), paste0("Prior of the accumulation rate: gamma of mean 20 ",
                                     "yr per depth unit and shape 4 \\(rate 0.2\\); ",
                                     "95% of it between 5.45 and 43.8"))
  cases <- list(list(quote(accumulation_prior(-1)), "`mean` of the accumulation prior must be a single positive number"),
                list(quote(accumulation_prior(c(1, 2))), "`mean` of the accumulation prior"),
                list(quote(accumulation_prior(20, shape = 0)), "`shape` of the accumulation prior"),
                list(quote(dispersion_prior(NA_real_)), "`mean` of the dispersion prior"),
                list(quote(accumulation_prior()), "mean"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
})

test_that("an informative prior moves the rate of a core of few dates, and barely the rates of a core of many", {
  prior <- accumulation_prior(mean = 40, shape = 50)  # the cores accumulate at 20 yr/cm
  shifts <- vapply(c(few = 4, many = 60), function(n) {
    core <- simulate_core(n, seed = 5)
    vague <- fit_chronology(core, iterations = 3000, burn_in = 1000, seed = 1)
    firm <- fit_chronology(core, iterations = 3000, burn_in = 1000, seed = 1,
                           accumulation_prior = prior)
    # The rate of the core as a whole, from its predicted ages.
    whole <- function(fit) {
      accumulation(fit, depths = c(5, 5 * n), seed = 1)$depth$median
    }
    c(parameter = stats::median(firm$accumulation_rate) /
        stats::median(vague$accumulation_rate),
      core = whole(firm) / whole(vague))
  }, numeric(2))
  # Few dates: the posterior follows the prior a long way.
  expect_gt(shifts["parameter", "few"], 2)
  expect_gt(shifts["core", "few"], 1.05)
  # Many dates: the rates of the core stay where the dates put them. (The
  # parameter moves more than they do: each interval's own increment,
  # through the dispersion, takes up what the prior moves.)
  expect_lt(abs(shifts["core", "many"] - 1), 0.02)
  expect_lt(shifts["parameter", "many"], shifts["parameter", "few"] / 1.5)
})

test_that("priors per section, and priors out of place, are told apart", {
  depth <- seq(4, 60, by = 4)
  core <- simulate_core(length(depth), depth = depth, seed = 6)
  args <- list(core, boundary = 30, iterations = 3000, burn_in = 1000, seed = 2)
  vague <- do.call(fit_chronology, args)
  firm <- do.call(fit_chronology, c(args, list(
    accumulation_prior = list(accumulation_prior(100, shape = 200), NULL))))
  expect_gt(stats::median(firm$accumulation_rate[, 1]), 80)
  expect_lt(abs(stats::median(firm$accumulation_rate[, 2]) /
                  stats::median(vague$accumulation_rate[, 2]) - 1), 0.3)
  expect_identical(firm$priors$accumulation[[1]], accumulation_prior(100, shape = 200))
  expect_null(firm$priors$accumulation[[2]])
  out <- capture.output(print(firm))
  expect_true("Prior of the accumulation rate by section: gamma (mean 100, shape 200); default." %in% out)
  expect_true("Prior of the dispersion: default." %in% out)
  expect_false(any(grepl("^Prior", capture.output(print(vague)))))
  labels <- sedalith:::chronology_plot_parameters(firm)
  expect_identical(vapply(labels, `[[`, "", "xlab"),
                   c("Accumulation rate (yr/cm), 4-30 cm", "Dispersion (kyr^0.8 m^0.2), 4-30 cm",
                     "Accumulation rate (yr/cm), 30-60 cm", "Dispersion (kyr^0.8 m^0.2), 30-60 cm"))
  expect_identical(labels[[1]]$ylab, "Density (per yr/cm)")
  expect_identical(labels[[1]]$legend, c("Posterior", "Prior: gamma, mean 100, shape 200"))
  expect_identical(labels[[3]]$legend, c("Posterior", "Prior: default, vague (not drawn)"))

  small <- simulate_core(5, seed = 2)
  cases <- list(
    list(list(accumulation_prior = 20), "`accumulation_prior` must be a prior made by accumulation_prior\\(\\)"),
    list(list(accumulation_prior = dispersion_prior(1)), "`accumulation_prior` holds a prior of the dispersion"),
    list(list(dispersion_prior = list(dispersion_prior(1), dispersion_prior(2))),
         "`dispersion_prior` is a list of 2 priors, but the core has 1 section"),
    list(list(accumulation_prior = accumulation_prior(20), sampler = "classic", chains = 1),
         "need the adaptive sampler"))
  for (case in cases) {
    args <- utils::modifyList(list(dates = small, iterations = 500, burn_in = 200), case[[1]])
    expect_error(do.call(fit_chronology, args), case[[2]])
  }
})

test_that("rates by depth are the differences of the predicted ages over the grid, record by record", {
  core <- simulate_core(8, seed = 3)
  fit <- fit_chronology(core, iterations = 3000, burn_in = 1000, seed = 2)
  grid <- c(0, 2.5, 5, 10, 17, 23, 30, 40)
  p <- predict(fit, depths = grid, seed = 7)
  rates <- accumulation(p, prob = 0.9)
  expect_s3_class(rates, "sedalith_accumulation")
  expected <- (p$ages[, -1] - p$ages[, -8]) / rep(diff(grid), each = nrow(p$ages))
  expect_equal(rates$rates$depth, unname(expected), tolerance = 1e-12)
  expect_identical(accumulation(fit, depths = grid, prob = 0.9, seed = 7), rates)
  d <- as.data.frame(rates)
  expect_identical(d$top, grid[-8])
  expect_identical(d$bottom, grid[-1])
  expect_equal(d$depth, (grid[-1] + grid[-8]) / 2)
  col <- expected[, 5]
  expect_equal(d[5, c("median", "mean", "lower", "upper")],
               data.frame(median = median(col), mean = mean(col),
                          lower = quantile(col, 0.05, names = FALSE),
                          upper = quantile(col, 0.95, names = FALSE)),
               ignore_attr = TRUE)
  expect_equal(d$inverse_median[5], median(1 / col))
  expect_equal(d$inverse_mean[5], mean(1 / col))
  expect_equal(d$inverse_lower[5], quantile(1 / col, 0.05, names = FALSE))
  expect_identical(attr(rates, "prob"), 0.9)
  expect_identical(attr(d, "prob"), 0.9)

  # By age: the rate of the step where each record reaches the age.
  ages <- c(50, 200, 333, 500, 100000)
  by_age <- accumulation(p, ages = ages)
  for (r in c(1, 17, 300)) {
    a <- p$ages[r, ]
    expect_equal(by_age$rates$age[r, ], vapply(ages, function(age) {
      j <- which(a[-8] <= age & age < a[-1])
      if (length(j)) expected[r, j[1]] else NA_real_
    }, numeric(1)))
  }
  expect_true(all(is.na(by_age$rates$age[, 5])))
  expect_identical(as.data.frame(by_age, by = "age")$age, ages)
  expect_equal(by_age$age$median[2], median(by_age$rates$age[, 2], na.rm = TRUE))
  default <- accumulation(p)
  expect_true(all(diff(default$age$age) > 0))
  expect_gte(nrow(default$age), 40)

  out <- capture.output(print(rates, n = 3))
  expect_match(out[1], "Accumulation rates \\(yr/cm; inverse, cm/yr\\) from 1596 records: median, mean and the 90% central interval")
  expect_true(any(grepl("... 4 more rows.", out, fixed = TRUE)))
  expect_identical(plot(rates), list(depth = c(x = "Depth (cm)", y = "Accumulation rate (yr/cm)"),
                                     age = c(x = "Calendar age (cal yr BP)", y = "Accumulation rate (yr/cm)")))
  expect_identical(plot(rates, by = "age", inverse = TRUE)$age[["y"]], "Accumulation rate (cm/yr)")

  expect_error(accumulation(p, depths = 1:3), "`depths` are for a fit")
  expect_error(accumulation(p, prob = 1), "`prob` must be a single probability")
  expect_error(accumulation(core), "`x` must be a chronology fitted by fit_chronology\\(\\)")
  expect_error(accumulation(p, ages = NA), "`ages` must be finite calendar ages")
  expect_error(accumulation(fit, depths = 10, seed = 1), "ages at 2 depths or more")
})

test_that("a step across a hiatus has no rate, and a step within a slump a rate of 0", {
  core <- simulate_core(8, seed = 3)  # depths 5 to 40 cm
  fit <- fit_chronology(core, iterations = 3000, burn_in = 1000, seed = 2,
                        hiatus = 17.5, slump = c(26, 29))
  grid <- c(10, 15, 17.5, 20, 26, 27, 29, 35)
  p <- predict(fit, depths = grid, seed = 1)
  rates <- accumulation(p, ages = seq(0, 800, by = 5))
  # The age at the hiatus depth is the one below its gap.
  expect_true(all(is.na(rates$rates$depth[, 2])))
  expect_false(anyNA(rates$rates$depth[, -2]))
  expect_true(all(rates$rates$depth[, 5:6] == 0))
  expect_true(all(rates$depth$inverse_median[5:6] == Inf))
  # No record has a rate at an age within its gap.
  gap <- cbind(p$ages[, "15"], p$ages[, "17.5"])
  at <- rates$age$age
  within <- outer(gap[, 1], at, "<=") & outer(gap[, 2], at, ">")
  expect_true(any(within))
  expect_true(all(is.na(rates$rates$age[within])))
})
