chained_fit <- function(chains = 3, seed = 2) {
  fit_chronology(simulate_core(5, seed = 21), iterations = 800, burn_in = 200,
                 thinning = 5, seed = seed, chains = chains)
}

test_that("several chains are kept apart and pooled for the summaries", {
  skip_if_not_installed("future.apply")
  fit <- chained_fit()
  expect_length(fit$chains, 3L)
  expect_identical(fit$settings$chains, 3L)
  parts <- c("ages", "outlier1", "shift1", "outlier2", "shift2",
             "accumulation_mean", "accumulation_rate", "dispersion")
  for (part in parts) {
    pieces <- lapply(fit$chains, `[[`, part)
    pooled <- if (is.matrix(fit[[part]])) do.call(rbind, pieces) else unlist(pieces)
    expect_identical(fit[[part]], pooled)
  }
  expect_identical(fit$settings$records, 3L * nrow(fit$chains[[1]]$ages))
  expect_false(identical(fit$chains[[1]]$ages, fit$chains[[2]]$ages))
  expect_false(identical(fit$chains[[2]]$ages, fit$chains[[3]]$ages))
  expect_identical(summary(fit)$dates$median,
                   unname(apply(fit$ages, 2, stats::median)))
  expect_identical(nrow(stats::predict(fit, seed = 1)$ages), nrow(fit$ages))
  expect_match(capture.output(print(fit))[1], "3 chains of 800 iterations")
  # One chain is the fit of before, without a list of chains.
  single <- chained_fit(chains = 1)
  expect_null(single$chains)
  expect_identical(single$settings$chains, 1L)
  expect_identical(single$ages, fit_chronology(simulate_core(5, seed = 21),
    iterations = 800, burn_in = 200, thinning = 5, seed = 2, chains = 1)$ages)
  expect_error(chained_fit(chains = 0), "`chains` must be at least 1")
})

test_that("diagnose() gives coda's effective sizes and R-hat", {
  skip_if_not_installed("future.apply")
  skip_if_not_installed("coda")
  fit <- chained_fit()
  d <- diagnose(fit)
  ids <- fit$dates$id
  expect_identical(d$parameter, c(sprintf("age[%s]", ids), "accumulation_mean",
                                  "dispersion"))
  expect_identical(d$depth, c(fit$dates$depth, NA, NA))
  chains <- coda::mcmc.list(lapply(fit$chains, function(ch) coda::mcmc(
    cbind(ch$ages, ch$accumulation_mean, ch$dispersion))))
  expect_equal(d$ess, unname(coda::effectiveSize(chains)))
  expect_equal(d$rhat, unname(coda::gelman.diag(
    chains, autoburnin = FALSE, multivariate = FALSE)$psrf[, 1]))
  samples <- coda::as.mcmc.list(fit)
  expect_length(samples, 3L)
  expect_identical(coda::thin(samples), 5)
  expect_identical(stats::start(samples), 205)
  expect_identical(unclass(samples[[2]])[, "dispersion"],
                   fit$chains[[2]]$dispersion)
  expect_error(coda::as.mcmc(fit), "use as.mcmc.list")

  single <- chained_fit(chains = 1)
  d1 <- diagnose(single)
  expect_true(all(is.na(d1$rhat)))
  expect_equal(d1$ess, unname(coda::effectiveSize(
    cbind(single$ages, single$accumulation_mean, single$dispersion))))
  expect_identical(unclass(coda::as.mcmc(single))[, "age[S-3]"],
                   single$ages[, "S-3"])
  expect_error(diagnose(list()), "fitted by fit_chronology")
})

test_that("trace plots draw every chain", {
  skip_if_not_installed("future.apply")
  fit <- chained_fit(chains = 2)
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off())
  expect_identical(plot(fit, type = "trace", main = "two chains"), fit)
  expect_identical(plot(chained_fit(chains = 1), type = "trace"),
                   chained_fit(chains = 1))
})
