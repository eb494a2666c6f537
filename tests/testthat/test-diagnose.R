chained_fit <- function(chains = 3, seed = 2) {
  fit_chronology(simulate_core(5, seed = 21), iterations = 800, burn_in = 200,
                 thinning = 5, seed = seed, chains = chains)
}

test_that("several chains are kept apart and pooled for the summaries", {
  fit <- chained_fit()
  expect_length(fit$chains, 3L)
  expect_identical(fit$settings$chains, 3L)
  parts <- c("ages", "outlier1", "shift1", "outlier2", "shift2",
             "accumulation_rate", "dispersion")
  for (part in parts) {
    pieces <- lapply(sedalith:::fit_chains(fit), `[[`, part)
    pooled <- if (is.matrix(fit[[part]])) do.call(rbind, pieces) else unlist(pieces)
    expect_identical(fit[[part]], pooled)
  }
  expect_identical(fit$settings$records, 3L * nrow(fit$chains[[1]]$ages))
  expect_false(identical(fit$chains[[1]]$ages, fit$chains[[2]]$ages))
  expect_false(identical(fit$chains[[2]]$ages, fit$chains[[3]]$ages))
  expect_identical(summary(fit)$median,
                   unname(apply(fit$ages, 2, stats::median)))
  expect_identical(nrow(stats::predict(fit, seed = 1)$ages), nrow(fit$ages))
  expect_match(capture.output(print(fit))[1], "3 chains of 800 iterations")
  # One chain is a list of one chain, whose parts the fit reads directly.
  single <- chained_fit(chains = 1)
  expect_length(single$chains, 1L)
  expect_identical(single$ages, single$chains[[1]]$ages)
  expect_identical(single$settings$chains, 1L)
  expect_identical(single$ages, fit_chronology(simulate_core(5, seed = 21),
    iterations = 800, burn_in = 200, thinning = 5, seed = 2, chains = 1)$ages)
  expect_error(chained_fit(chains = 0), "`chains` must be at least 1")
})

test_that("diagnose() gives posterior's R-hat and ESS and the unchanged share", {
  draws <- iid_draws(chains = 2, records = 200, parameters = 4)
  draws[[2]] <- repeat_draws(draws[[2]], 1, 4)  # 3 in 4 repeated
  fit <- constructed_fit(draws, depths = c(2.5, 12.5))
  d <- diagnose(fit)
  expect_s3_class(d, "sedalith_diagnostics")
  expect_identical(d$parameter, c("age[2.5]", "age[12.5]",
                                  "accumulation_rate", "dispersion"))
  expect_identical(d$id, c("D-1", "D-2", NA, NA))
  expect_identical(d$depth, c(2.5, 12.5, NA, NA))
  for (j in 1:4) {
    x <- cbind(draws[[1]][, j], draws[[2]][, j])
    expect_equal(d$rhat[j], posterior::rhat(x))
    expect_equal(d$ess_bulk[j], posterior::ess_bulk(x))
    expect_equal(d$ess_tail[j], posterior::ess_tail(x))
  }
  expect_equal(d$unchanged, c(150 / 199, 0, 0, 0))
  expect_identical(class(as.data.frame(d)), "data.frame")

  # One chain: split R-hat compares its halves.
  single <- diagnose(constructed_fit(draws[1]))
  expect_equal(single$rhat[3], posterior::rhat(draws[[1]][, 3]))
  expect_false(anyNA(single$rhat))
  # Too few records to judge: NA, and failing.
  short <- diagnose(constructed_fit(list(draws[[1]][1, , drop = FALSE])))
  expect_true(all(is.na(short$rhat) & is.na(short$unchanged)))
  expect_true(all(nzchar(sedalith:::chronology_convergence_problems(short))))
  expect_error(diagnose(list()), "fitted by fit_chronology")
})

test_that("diagnose() follows the chains of a real fit", {
  fit <- chained_fit()
  d <- diagnose(fit)
  expect_identical(d$depth, c(fit$dates$depth, NA, NA))
  column <- function(part, j) {
    vapply(sedalith:::fit_chains(fit), function(ch) as.matrix(ch[[part]])[, j],
           numeric(nrow(fit$chains[[1]]$ages)))
  }
  expect_equal(d$rhat[2], posterior::rhat(column("ages", 2)))
  expect_equal(d$ess_bulk[6], posterior::ess_bulk(column("accumulation_rate", 1)))
  expect_equal(d$ess_tail[7], posterior::ess_tail(column("dispersion", 1)))
  x <- column("ages", 4)
  expect_equal(d$unchanged[4], max(colMeans(x[-1, ] == x[-nrow(x), ])))
})

test_that("the printed table marks what fails and says what to do", {
  draws <- iid_draws(chains = 2, records = 500, parameters = 4)
  draws[[2]][, 2] <- draws[[2]][, 2] + 50  # the second age apart
  d <- diagnose(constructed_fit(draws))
  out <- capture.output(print(d))
  expect_match(out[1], "2 chains of 500 kept records each")
  row <- grep("age\\[20\\]", out, value = TRUE)
  expect_match(row, "\\d\\.\\d{3}\\*")
  expect_false(grepl("*", grep("age\\[10\\]", out, value = TRUE), fixed = TRUE))
  expect_match(out[length(out)], "1 of 4 parameters fails .*raising `iterations`")
  good <- capture.output(print(diagnose(constructed_fit(iid_draws()))))
  expect_match(good[length(good)], "All 5 parameters pass")
  # A subset keeps the marks; a table without the statistics prints plainly.
  expect_match(capture.output(print(d[2, ]))[3], "\\*")
  expect_identical(capture.output(print(d[, 1:2])),
                   capture.output(print(as.data.frame(d)[, 1:2])))
})

test_that("convergence_warning() names the parameters that fail", {
  apart <- iid_draws(chains = 2)
  apart[[2]][, 2] <- apart[[2]][, 2] + 30
  frozen <- iid_draws(chains = 4, records = 2000)
  frozen[[3]] <- repeat_draws(frozen[[3]], 3, 3)  # ESS still above 400
  drifting <- iid_draws(chains = 1, records = 1000)
  drifting[[1]][, 4] <- drifting[[1]][, 4] + seq(0, 40, length.out = 1000)
  cases <- list(
    list(name = "well mixed", draws = iid_draws(), expected = NULL),
    list(name = "chains apart", draws = apart,
         expected = "age\\[20\\] \\(R-hat [0-9.]+[^)]*\\) fails the checks"),
    list(name = "a frozen chain", draws = frozen,
         expected = "age\\[30\\] \\(66\\.7% unchanged\\) fails"),
    list(name = "one drifting chain", draws = drifting,
         expected = "accumulation_rate \\(R-hat .*run several chains"),
    list(name = "too short", draws = iid_draws(chains = 1, records = 100,
                                               parameters = 10),
         expected = "bulk ESS \\d+\\), .* and 5 more fail the checks"))
  for (case in cases) {
    fit <- constructed_fit(case$draws)
    if (is.null(case$expected)) {
      expect_silent(d <- sedalith:::convergence_warning(fit))
      expect_s3_class(d, "sedalith_diagnostics")
    } else {
      w <- tryCatch(sedalith:::convergence_warning(fit), warning = identity)
      expect_s3_class(w, "warning")
      expect_match(conditionMessage(w), case$expected, info = case$name)
      expect_match(conditionMessage(w),
                   "raise `iterations` \\(now 1000\\) and `burn_in` \\(now 100\\)",
                   info = case$name)
      expect_null(conditionCall(w))
    }
  }
  # Only the failing parameters are named.
  w <- tryCatch(sedalith:::convergence_warning(constructed_fit(frozen)),
                warning = conditionMessage)
  expect_false(grepl("age[10]", w, fixed = TRUE))
  expect_identical(withVisible(suppressWarnings(
    sedalith:::convergence_warning(constructed_fit(apart))))$visible, FALSE)
})

test_that("the warning names the readings of the dates the chains hold, and what helps", {
  warned <- function(fit) {
    tryCatch({
      sedalith:::convergence_warning(fit)
      NA_character_
    }, warning = conditionMessage)
  }
  # Four chains, two readings of D-2 and D-4: chains 1 and 2 take D-2 as an
  # outlier (of kind 1 in chain 1, kind 2 in chain 2), chain 3 none,
  # chain 4 D-4; the ages of D-2 differ between the readings.
  draws <- iid_draws(records = 500, parameters = 6)
  draws[[1]][, 2] <- draws[[1]][, 2] + 40
  draws[[2]][, 2] <- draws[[2]][, 2] + 40
  fit <- constructed_fit(draws)
  fit$chains[[1]]$outlier1[, "D-2"] <- 1L
  fit$chains[[2]]$outlier2[, "D-2"] <- 1L
  fit$chains[[4]]$outlier1[, "D-4"] <- 1L
  fit$settings[c("stopped", "blocks", "time_limit")] <- list("time limit", 3L, 600)
  w <- warned(fit)
  expect_match(w, "age\\[20\\] \\(R-hat [0-9.]+.*\\) fails the checks")
  expect_match(w, paste0(
    "The chains hold different readings of the dates: chains 1 and 2 \\(50% ",
    "of the draws\\) take D-2 as an outlier; chain 3 \\(25% of the draws\\) ",
    "takes no date as an outlier; chain 4 \\(25% of the draws\\) takes D-4 as ",
    "an outlier\\."))
  expect_match(w, "unreliable .*, drop it; .* give a `hiatus` between them")
  expect_match(w, paste0("The chains ran 1000 iterations each \\(3 blocks\\) and ",
                         "stopped at the time limit \\(`time_limit` = 600, 10 ",
                         "minutes\\): raise it"))
  # Chains that agree on the outliers but not on the ages hold one reading.
  plain <- constructed_fit(draws)
  expect_false(grepl("readings", warned(plain)))
  expect_match(warned(plain), "raise `iterations` \\(now 1000\\)")
})

test_that("too few records per chain are said to be too few to judge", {
  times <- sedalith:::records_text(4, 1)
  expect_identical(times, paste("4 chains", if (l10n_info()[["UTF-8"]])
    "\u00d7" else "x", "1 kept iteration"))
  for (case in list(list(chains = 4, records = 1, shown = times),
                    list(chains = 1, records = 3,
                         shown = "3 kept iterations"))) {
    fit <- constructed_fit(iid_draws(chains = case$chains,
                                     records = case$records))
    w <- tryCatch(sedalith:::convergence_warning(fit), warning = conditionMessage)
    expect_match(w, paste0("cannot be judged: ", case$shown, ", too few records"),
                 fixed = TRUE)
    expect_match(w, "at least 4 per chain). Raise `iterations` (now 1000)",
                 fixed = TRUE)
    expect_no_match(w, "NA")
    expect_match(sedalith:::convergence_verdict(diagnose(fit)), "cannot be judged")
  }
  # The records of a fit are counted per chain wherever they are printed.
  fit <- constructed_fit(iid_draws(chains = 4, records = 1599))
  expect_output(print(summary(fit)),
                sedalith:::records_text(4, 1599), fixed = TRUE)
})

test_that("as_draws_array() gives iterations x chains x variables", {
  draws <- iid_draws(chains = 3, records = 50, parameters = 5)
  fit <- constructed_fit(draws, depths = c(0, 12.5, 100))
  a <- posterior::as_draws_array(fit)
  expect_s3_class(a, "draws_array")
  expect_identical(dim(a), c(50L, 3L, 12L))
  labels <- c("0", "12.5", "100")
  expect_identical(posterior::variables(a),
                   c(sprintf("age[%s]", labels), "accumulation_rate",
                     "dispersion", sprintf("outlier1[%s]", labels),
                     sprintf("outlier2[%s]", labels), "accumulation_rate_core"))
  values <- function(chain, variable) unname(unclass(a)[, chain, variable])
  # The rate the core had, from its top to its base: derived, last.
  expect_equal(values(1, "accumulation_rate_core"),
               (draws[[1]][, 3] - draws[[1]][, 1]) / 100)
  expect_identical(values(2, "age[12.5]"), draws[[2]][, 2])
  # The rate is read from the stored kyr/m: to the last bit or so.
  expect_equal(values(3, "accumulation_rate"), draws[[3]][, 4])
  expect_identical(values(1, "dispersion"), draws[[1]][, 5])
  expect_identical(values(3, "outlier2[100]"),
                   as.double(fit$chains[[3]]$outlier2[, 3]))

  # posterior's other formats and summaries follow.
  df <- posterior::as_draws_df(fit)
  expect_s3_class(df, "draws_df")
  expect_identical(nrow(df), 150L)
  expect_identical(df$.chain, rep(1:3, each = 50))
  expect_identical(df[["age[0]"]], c(draws[[1]][, 1], draws[[2]][, 1],
                                     draws[[3]][, 1]))
  expect_s3_class(posterior::as_draws(fit), "draws_array")
  expect_identical(dim(posterior::as_draws_matrix(fit)), c(150L, 12L))
  s <- sedalith:::uncapped_ess(posterior::summarise_draws(fit))
  expect_identical(s$variable, posterior::variables(a))
  expect_equal(as.vector(s$mean[4]), mean(fit$accumulation_rate))
  expect_equal(as.vector(s$rhat[1:5]), diagnose(fit)$rhat)
})

test_that("variable names show the depth alike whatever the options", {
  depths <- c(0, 1e-7, 0.0012, 10, 10.0000001, 12.5, 250000, 1 / 3)
  expected <- c("age[0]", "age[1e-07]", "age[0.0012]", "age[10]",
                "age[10.0000001]", "age[12.5]", "age[250000]",
                "age[0.33333333333333331]")
  fit <- constructed_fit(iid_draws(1, 20, length(depths) + 2L), depths = depths)
  for (opts in list(list(), list(OutDec = ",", scipen = -10),
                    list(scipen = 100, digits = 3))) {
    withr::with_options(opts, {
      expect_identical(posterior::variables(posterior::as_draws_array(fit))[
        seq_along(depths)], expected, info = paste(names(opts), collapse = " "))
      expect_identical(diagnose(fit)$parameter[seq_along(depths)], expected)
    })
  }
  expect_identical(as.double(sub("age\\[(.*)\\]", "\\1", expected)), depths)
})

test_that("coda gets the monitored parameters of each chain", {
  skip_if_not_installed("coda")
  fit <- chained_fit()
  samples <- coda::as.mcmc.list(fit)
  expect_length(samples, 3L)
  expect_identical(coda::thin(samples), 5)
  expect_identical(stats::start(samples), 205)
  expect_identical(coda::varnames(samples),
                   c(sprintf("age[%s]", fit$dates$depth), "accumulation_rate",
                     "dispersion"))
  expect_identical(unclass(samples[[2]])[, "dispersion"],
                   fit$chains[[2]]$dispersion)
  expect_identical(unclass(samples[[3]])[, "accumulation_rate"],
                   sedalith:::fit_chains(fit)[[3]]$accumulation_rate)
  expect_error(coda::as.mcmc(fit), "use as.mcmc.list")
  single <- chained_fit(chains = 1)
  one <- coda::as.mcmc(single)
  expect_identical(unclass(one)[, 3], unname(single$ages[, "S-3"]))
  expect_identical(coda::niter(one), nrow(single$ages))
})

test_that("trace plots draw every chain in its colour with units", {
  fit <- chained_fit(chains = 2)
  grDevices::pdf(NULL)
  withr::defer(grDevices::dev.off())
  expect_identical(plot(fit, type = "trace", main = "two chains"), fit)
  drawn <- sedalith:::chronology_plot_trace(fit)
  expect_identical(drawn$legend, c("chain 1", "chain 2"))
  expect_identical(drawn$labels[5:6], c("Accumulation mean (yr/cm)", "Dispersion"))
  expect_match(drawn$labels[1], "^Age at 5 cm \\(cal BP\\)$")
  single <- chained_fit(chains = 1)
  expect_identical(plot(single, type = "trace"), single)
  expect_null(sedalith:::chronology_plot_trace(single)$legend)
  # A frozen or constant trace is drawn as well.
  frozen <- constructed_fit(lapply(iid_draws(2, 30, 4), function(m) {
    m[, 1] <- 5
    m
  }))
  expect_identical(plot(frozen, type = "trace"), frozen)
})
