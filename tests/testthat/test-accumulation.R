# Priors of the accumulation parameters, and the accumulation rates of a
# core by depth and by age.

test_that("priors are checked once, when made, and print what they are", {
  prior <- accumulation_prior(mean = 20, shape = 4)
  expect_s3_class(prior, "sedalith_prior")
  expect_identical(unclass(prior), list(parameter = "accumulation", mean = 20,
                                        shape = 4, rate = 0.2))
  expect_identical(dispersion_prior(2)$rate, 0.75)
  expect_output(print(prior), paste0("Prior of the accumulation mean: gamma of mean 20 ",
                                     "yr per depth unit and shape 4 \\(rate 0.2\\); ",
                                     "95% of it between 5.45 and 43.8"))
  expect_output(print(accumulation_prior()), "its mean chosen from the dates when fitted")
  expect_output(print(dispersion_prior(cv = 1, over = 5)),
                "over 5 depth units a CV of 1 .* CVs from 0.27 to 1.8")
  expect_output(print(dispersion_prior("vague")), "the vague prior of earlier versions")
  # The valid forms, and what they hold.
  valid <- list(
    list(accumulation_prior(), list(mean = NULL, shape = 1.5)),
    list(accumulation_prior(shape = 4), list(mean = NULL, shape = 4)),
    list(accumulation_prior("vague"), list(vague = TRUE)),
    list(dispersion_prior(), list(mean = NULL, shape = 1.5, cv = 2, over = NULL)),
    list(dispersion_prior(cv = 0.5, over = 10, shape = 3), list(cv = 0.5, over = 10, shape = 3)),
    list(dispersion_prior(0.1), list(mean = 0.1, shape = 1.5, cv = NULL)),
    list(dispersion_prior("vague"), list(vague = TRUE)))
  for (case in valid) {
    for (field in names(case[[2]])) {
      expect_identical(case[[1]][[field]], case[[2]][[field]], label = field)
    }
  }
  cases <- list(list(quote(accumulation_prior(-1)), "`mean` of the accumulation prior must be a single positive number, NULL"),
                list(quote(accumulation_prior(c(1, 2))), "`mean` of the accumulation prior"),
                list(quote(accumulation_prior("flat")), "`mean` of the accumulation prior"),
                list(quote(accumulation_prior(20, shape = 0)), "`shape` of the accumulation prior"),
                list(quote(accumulation_prior(shape = Inf)), "`shape` of the accumulation prior"),
                list(quote(dispersion_prior(NA_real_)), "`mean` of the dispersion prior"),
                list(quote(dispersion_prior(cv = 0)), "`cv` of the dispersion prior"),
                list(quote(dispersion_prior(cv = 1, over = -1)), "`over` of the dispersion prior"),
                list(quote(dispersion_prior(0.1, cv = 1)), "by its `mean` or by `cv`"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
})

test_that("the default priors come from the dates: a two-date core gets the rate and the ages its dates show", {
  core <- simulate_core(2, depth = c(10, 60), seed = 4)  # 22.1 yr/cm between its dates
  fit <- fit_chronology(core, seed = 1, check = FALSE)
  # The mean from the slope of the calibrated medians (22.7 yr/cm), rounded.
  expect_identical(fit$priors$accumulation[[1]]$mean, 20)
  expect_identical(fit$priors$accumulation[[1]]$source, "dates")
  d <- fit$priors$dispersion[[1]]
  expect_equal(sedalith:::accumulation_cv(20, d$mean, 1, "cm"), 2)
  expect_equal(d$mean, 4 * 2^0.8 * 0.01)
  p <- attr(summary(fit), "parameters")
  rate <- p[p$parameter == "accumulation_rate_core", ]
  true_rate <- diff(core$true_age) / 50
  expect_true(rate$lower < true_rate && true_rate < rate$upper)
  expect_lt(rate$upper / rate$lower, 1.6)
  expect_lt(p$mean[p$parameter == "accumulation_rate"], 60)
  # 10 cm below the deepest date: some 10 x 22 years further, bounded.
  # Every record reaches it, also those of many small events (a small
  # dispersion), whose walk below the deepest date takes many steps.
  below <- predict(fit, depths = 70, seed = 1)
  expect_false(anyNA(below$ages))
  below <- below$summary
  expect_gt(below$median - stats::median(fit$ages[, 2]), 100)
  expect_lt(below$upper, max(core$true_age) + 1500)
  # A core in mm has the same priors in its unit, and the vague
  # priors of earlier versions are there for the asking.
  priors <- sedalith:::chronology_priors(NULL, NULL, 1L, "mm", "adaptive", function() 20)
  expect_identical(priors$mean, c(1, 1.5, 0.75))
  expect_identical(priors$given$accumulation[[1]]$mean, 2)
  expect_identical(priors$given$dispersion[[1]]$over, 10)
  expect_equal(priors$dispersion[3], 1.5 / d$mean)
  vague <- sedalith:::chronology_priors(accumulation_prior("vague"), dispersion_prior("vague"),
                                        1L, "cm", "adaptive", function() stop("not needed"))
  expect_identical(vague$mean, unname(sedalith:::adaptive_vague_prior))
  expect_identical(vague$dispersion, unname(sedalith:::adaptive_vague_prior))
  # The classic sampler keeps its own vague priors, which may be named.
  classic <- sedalith:::chronology_priors(accumulation_prior("vague"), NULL, 1L, "cm",
                                          "classic", function() stop("not needed"))
  expect_identical(classic$mean, sedalith:::adaptive_vague_prior)
  expect_null(classic$given)
  # Sections without two dated depths take the core's slope; a core
  # without any, 20 yr/cm; the slopes are rounded to 1, 2 or 5 x 10^k.
  expect_identical(sedalith:::nice_rate(c(22.4)), 20)
  expect_identical(vapply(c(0.7, 3.5, 3.1, 140, 704), sedalith:::nice_rate, 1),
                   c(0.5, 5, 2, 100, 500))
  table <- data.frame(id = c("a", "b", "c"), age = c(0, 1000, 3000), error = 10,
                      depth = c(0, 50, 100), curve = "calendar", reservoir = 0,
                      reservoir_error = 0, prior1 = 0.05, prior2 = 0.001)
  structure <- sedalith:::core_structure(table$depth, boundary = 30)
  expect_identical(sedalith:::dated_accumulation_means(table, NULL, list(), structure),
                   c(20, 50))
  table$age <- c(3000, 3000, 3000)
  expect_identical(sedalith:::dated_accumulation_means(table, NULL, list(), NULL), 20)
})

test_that("the printed rate is the rate the core had, and agrees with accumulation()", {
  # A steady core at 20 yr/cm (the model's mean alone said 12.9 under the
  # vague priors).
  core <- simulate_core(16, depth = seq(2.5, 77.5, 5), accumulation_rate = 20,
                        shape = 100, seed = 3)
  fit <- fit_chronology(core, seed = 1, check = FALSE)
  p <- attr(summary(fit), "parameters")
  rate <- p[p$parameter == "accumulation_rate_core", ]
  true_rate <- diff(range(core$true_age)) / 75
  expect_true(rate$lower < true_rate && true_rate < rate$upper)
  expect_true(rate$lower < 20 && 20 < rate$upper)
  # The mean over the dated range of the rates of accumulation(), record
  # by record, is the same rate.
  steps <- accumulation(fit, depths = seq(2.5, 77.5, by = 2.5), seed = 1)
  expect_equal(stats::median(rowMeans(steps$rates$depth)), rate$median, tolerance = 1e-6)
  draws <- posterior::as_draws_array(fit)
  expect_identical(posterior::variables(draws)[c(17:18, length(posterior::variables(draws)))],
                   c("accumulation_rate", "dispersion", "accumulation_rate_core"))
  expect_equal(stats::median(draws[, , "accumulation_rate_core"]), rate$median)
  expect_false("accumulation_rate_core" %in% diagnose(fit)$parameter)

  # MSB2K: within 15% of the rate from its top date to its base.
  skip_on_cran()
  dates <- utils::read.csv(system.file("extdata", "MSB2K.csv", package = "sedalith"))
  msb <- fit_chronology(dates, seed = 1, check = FALSE)
  s <- summary(msb)
  span <- (max(s$median) - min(s$median)) / diff(range(s$depth))
  printed <- attr(s, "parameters")$median[1]
  expect_lt(abs(printed / span - 1), 0.15)
  # Each figure to its own digits, not to the decimals of the dispersion's.
  expect_true(any(grepl(sprintf("^ *accumulation rate \\(yr/cm\\) +%s ", format(signif(printed, 3))),
                        capture.output(print(msb)))))
})

test_that("an informative prior moves the rate of a core of few dates, and barely the rates of a core of many", {
  prior <- accumulation_prior(mean = 40, shape = 50)  # the cores accumulate at 20 yr/cm
  shifts <- vapply(c(few = 4, many = 60), function(n) {
    core <- simulate_core(n, seed = 5)
    vague <- fit_chronology(core, iterations = 3000, burn_in = 1000, seed = 1,
                            accumulation_prior = accumulation_prior("vague"),
                            dispersion_prior = dispersion_prior("vague"))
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
  expect_identical(firm$priors$accumulation[[1]]$mean, 100)
  expect_identical(firm$priors$accumulation[[1]]$source, "given")
  expect_identical(firm$priors$accumulation[[2]]$source, "dates")
  out <- capture.output(print(firm))
  expect_true(paste0("Prior of the accumulation mean by section: gamma (mean 100 yr/cm, shape 200); ",
                     "gamma (mean 20 yr/cm, shape 1.5), chosen from the dates.") %in% out)
  expect_true(any(grepl("^Prior of the dispersion by section: gamma \\(mean 0.252, shape 1.5\\), a CV of 2 over 1 cm at 100 yr/cm; ", out)))
  labels <- sedalith:::chronology_plot_parameters(firm)
  expect_identical(vapply(labels, `[[`, "", "xlab"),
                   c("Accumulation rate (yr/cm), 4-30 cm", "Model's accumulation mean (yr/cm), 4-30 cm",
                     "CV of the age over 1 cm, 4-30 cm",
                     "Accumulation rate (yr/cm), 30-60 cm", "Model's accumulation mean (yr/cm), 30-60 cm",
                     "CV of the age over 1 cm, 30-60 cm"))
  expect_identical(labels[[1]]$ylab, "Density (per yr/cm)")
  expect_identical(labels[[1]]$legend, c("Posterior", "Prior, drawn"))
  expect_identical(labels[[2]]$legend, c("Posterior", "Prior: gamma, mean 100, shape 200"))
  old <- fit_chronology(core, iterations = 1000, burn_in = 200, seed = 2, check = FALSE,
                        accumulation_prior = accumulation_prior("vague"),
                        dispersion_prior = dispersion_prior("vague"))
  expect_true("Prior of the dispersion: vague (improper), as in earlier versions." %in%
                capture.output(print(old)))
  expect_identical(sedalith:::chronology_plot_parameters(old)[[2]]$legend,
                   c("Posterior", "Prior: vague (not drawn)"))

  small <- simulate_core(5, seed = 2)
  cases <- list(
    list(list(accumulation_prior = 20), "`accumulation_prior` must be a prior made by accumulation_prior\\(\\)"),
    list(list(accumulation_prior = dispersion_prior(1)), "`accumulation_prior` holds a prior of the dispersion"),
    list(list(dispersion_prior = list(dispersion_prior(1), dispersion_prior(2))),
         "`dispersion_prior` is a list of 2 priors, but the core has 1 section"),
    list(list(accumulation_prior = accumulation_prior(20), sampler = "classic", chains = 1),
         "need the adaptive sampler"),
    list(list(dispersion_prior = dispersion_prior(), sampler = "classic", chains = 1),
         "classic sampler has its own vague priors"))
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
