# The fit object: its constructor's layout, the upgrade of fits saved by
# earlier versions, the validator's messages and `$` of a fit. Built on
# the fits saved by version 0.1.0, so that no sampler runs.
saved_fits <- function() readRDS(test_path("fixtures", "fits_0.1.0.rds"))

test_that("fits saved by 0.1.0 come out in the current layout, their draws as they were", {
  fits <- saved_fits()
  for (name in c("adaptive", "kinds", "classic")) {
    old <- fits[[name]]
    fit <- sedalith:::upgrade_sedalith_fit(old)
    expect_identical(fit$version, 2L, label = name)
    expect_identical(sedalith:::validate_sedalith_fit(fit), fit, label = name)
    expect_identical(sedalith:::upgrade_sedalith_fit(fit), fit, label = name)
    expect_identical(names(fit)[1:11], names(unclass(old)), label = name)
    for (k in seq_along(fit$chains)) {
      was <- unclass(old)$chains[[k]]
      # The accumulation once, in the samplers' kyr/m: the rate users read
      # is the one the old fit stored, bit for bit.
      expect_identical(fit$chains[[k]],
                       was[setdiff(names(was), "accumulation_rate")], label = name)
      expect_identical(sedalith:::fit_chains(fit)[[k]]$accumulation_rate,
                       was$accumulation_rate, label = name)
    }
    expect_identical(fit$accumulation_rate, old$accumulation_rate, label = name)
    expect_identical(fit$ages, old$ages, label = name)
    expect_identical(fit[c("dates", "curve", "priors")],
                     unclass(old)[c("dates", "curve", "priors")])
    # Adaptive fits of 0.1.0 had the Tweedie model, the only one then.
    settings <- unclass(old)$settings
    if (settings$sampler == "adaptive") settings$accumulation_model <- "tweedie"
    expect_identical(fit$settings, settings, label = name)
  }
})

test_that("a fit of the earliest layout (draws in the fit, no unit, no settings of chains) is upgraded", {
  current <- sedalith:::upgrade_sedalith_fit(saved_fits()$classic)
  chain <- current$chains[[1]]
  # As fits were before they held their chains: the draws in the fit
  # itself, the rate in yr/cm only, the curve with a path beside its name.
  early <- c(chain[setdiff(names(chain), "accumulation_mean")],
             list(accumulation_rate = chain$accumulation_mean * 10,
                  dates = current$dates,
                  curve = list(name = "IntCal20", file = "/tmp/intcal20.14C"),
                  settings = current$settings[c("iterations", "burn_in",
                                                "thinning", "seed")]))
  early <- structure(early, class = "sedalith_fit")
  expect_identical(early$ages, chain$ages)
  fit <- sedalith:::upgrade_sedalith_fit(early)
  expect_no_error(sedalith:::validate_sedalith_fit(fit))
  expect_identical(fit$depth_unit, "cm")
  expect_identical(fit$curve, list(name = "IntCal20"))
  expect_identical(fit$settings, current$settings)
  expect_identical(names(fit), names(current))
  expect_null(fit$structure)
  expect_equal(fit$chains[[1]]$accumulation_mean, chain$accumulation_mean)
  expect_identical(fit$chains[[1]][-6], chain[-6])
  # It summarises, predicts and draws as the current fit does.
  expect_equal(summary(early), summary(current))
  expect_equal(predict(early, seed = 1)$ages, predict(current, seed = 1)$ages,
               tolerance = 1e-6)
})

test_that("every broken part of a fit gets a message that names it", {
  good <- sedalith:::upgrade_sedalith_fit(saved_fits()$kinds)
  two <- sedalith:::upgrade_sedalith_fit(saved_fits()$adaptive)
  edit <- function(f, fit = good) function() f(fit)
  cases <- list(
    list(edit(function(f) unclass(f)), "must be a chronology fitted by"),
    list(edit(function(f) { f$version <- 3L; f }),
         "made by a later version of sedalith .* update sedalith"),
    list(edit(function(f) { f$version <- "2"; f }), "`fit\\$version` must be 2L"),
    list(edit(function(f) { f$version <- NULL; f }),
         "`fit\\$version` must be 2L \\(upgrade_sedalith_fit\\(\\) gives it\\)"),
    list(edit(function(f) { f$dates <- f$dates[0, ]; f }),
         "`fit\\$dates` must be a table of the dates"),
    list(edit(function(f) { f$dates$error <- NULL; f }),
         "`fit\\$dates` must have the column `error`"),
    list(edit(function(f) { f$dates$age[2] <- NA; f }),
         "`fit\\$dates\\$age` must hold finite numbers"),
    list(edit(function(f) { f$dates$curve[1] <- "nowhere"; f }),
         "`fit\\$dates\\$curve` must name the curves of the fit"),
    list(edit(function(f) { f$depth_unit <- "inch"; f }),
         "`fit\\$depth_unit` must be one of \"cm\", \"mm\" and \"m\""),
    list(edit(function(f) { f["curve"] <- list(NULL); f }),
         "`fit\\$curve` must be a list with the `name` of the curve"),
    list(edit(function(f) { f$structure <- list(); f }),
         "`fit\\$structure` must be the model's chain of depths"),
    list(edit(function(f) { f$hiatus <- "22"; f }),
         "`fit\\$hiatus` must be finite numbers, or NULL"),
    list(edit(function(f) { f$settings$thinning <- "5"; f }),
         "`fit\\$settings\\$thinning` must be a single number"),
    list(edit(function(f) { f$settings$sampler <- "fast"; f }),
         "`fit\\$settings\\$sampler` must be \"adaptive\" or \"classic\""),
    list(edit(function(f) { f$settings$accumulation_model <- "linear"; f }),
         "`fit\\$settings\\$accumulation_model` must be \"tweedie\" or \"gamma\""),
    list(edit(function(f) { f$chains <- list(); f }),
         "`fit\\$chains` must be a list of the chains"),
    list(edit(function(f) { f$settings$chains <- 3L; f }),
         "`fit\\$settings\\$chains` must be the number of chains held \\(1\\)"),
    list(edit(function(f) { f$chains[[1]]$ages <- f$chains[[1]]$ages[, -1]; f }),
         "`fit\\$chains\\[\\[1\\]\\]\\$ages` must be a matrix of one row per record and one column per date \\(5\\)"),
    list(edit(function(f) { f$chains[[2]]$ages <- f$chains[[2]]$ages[-1, ]; f }, two),
         "`fit\\$chains\\[\\[2\\]\\]\\$ages` must hold as many records as every other chain"),
    list(edit(function(f) { f$chains[[1]]$outlier2 <- f$chains[[1]]$outlier2[-1, ]; f }),
         "`fit\\$chains\\[\\[1\\]\\]\\$outlier2` must be a matrix of the shape of `ages`"),
    list(edit(function(f) { f$chains[[1]]$accumulation_mean <- NULL; f }),
         "`fit\\$chains\\[\\[1\\]\\]\\$accumulation_mean` must hold the samplers' accumulation mean of each record"),
    list(edit(function(f) { f$chains[[1]]$dispersion <- f$chains[[1]]$dispersion[, 1]; f }),
         "`fit\\$chains\\[\\[1\\]\\]\\$dispersion` must be of the shape of `accumulation_mean`"),
    list(edit(function(f) { f$chains[[1]]$node_ages <- f$chains[[1]]$node_ages[-1, ]; f }),
         "`fit\\$chains\\[\\[1\\]\\]\\$node_ages` must be a matrix of one row per record"),
    list(edit(function(f) { f$chains[[1]]$log_density <- 1; f }),
         "`fit\\$chains\\[\\[1\\]\\]\\$log_density` must hold one value per record"),
    list(edit(function(f) { f$settings$records <- 10L; f }),
         "`fit\\$settings\\$records` must be the number of records held"))
  for (case in cases) {
    expect_error(sedalith:::validate_sedalith_fit(case[[1]]()), case[[2]])
  }
  # The message that each exported function gives, naming its argument.
  broken <- cases[[7]][[1]]()
  expect_error(summary(broken), "^`object` has been edited: `object\\$dates\\$age`")
  expect_error(predict(broken), "^`object` has been edited: `object\\$dates\\$age`")
  expect_error(diagnose(broken), "^`fit` has been edited: .* Fit the core again")
  expect_error(posterior::as_draws_df(broken), "^`x` has been edited")
  expect_error(plot(broken), "^`x` has been edited")
})

test_that("`$` and `[[` give a fit's fields as they are and its draws pooled", {
  fit <- sedalith:::upgrade_sedalith_fit(saved_fits()$adaptive)
  chains <- fit$chains
  expect_length(chains, 2L)
  expect_identical(fit$ages, rbind(chains[[1]]$ages, chains[[2]]$ages))
  expect_identical(fit[["dispersion"]], c(chains[[1]]$dispersion, chains[[2]]$dispersion))
  expect_identical(fit$accumulation_rate,
                   10 * c(chains[[1]]$accumulation_mean, chains[[2]]$accumulation_mean))
  expect_identical(fit$dates, unclass(fit)$dates)
  expect_identical(fit$version, 2L)
  expect_null(fit$accumulation_mean)
  expect_null(fit$node_ages)
  expect_null(fit$hiatus)
  # Exact names only: `curve` is not taken for `curves`, nor `slu` for `slump`.
  expect_null(fit$slu)
  mm <- fit
  mm$depth_unit <- "mm"
  expect_identical(mm$accumulation_rate, fit$accumulation_rate * 0.1)
})

test_that("as_draws_*() keep the variables asked for", {
  fit <- saved_fits()$adaptive
  all <- posterior::variables(posterior::as_draws_array(fit))
  ages <- grep("^age\\[", all, value = TRUE)
  expect_identical(posterior::variables(posterior::as_draws_array(fit, variable = "age")),
                   ages)
  expect_identical(posterior::variables(posterior::as_draws_df(
    fit, variable = c("dispersion", "accumulation_rate"))),
    c("dispersion", "accumulation_rate"))
  expect_identical(posterior::variables(posterior::as_draws(fit, variable = "^outlier",
                                                            regex = TRUE)),
                   grep("^outlier", all, value = TRUE))
  expect_error(posterior::as_draws_array(fit, variable = "nothing"), "nothing")
})
