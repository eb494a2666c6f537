# Session settings that must not change results, and temporary folders
# that cannot be written.

test_that("OutDec and scipen change nothing that is computed or how it is named", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  # Decimals everywhere a number is written for the core.
  core <- simulate_core(4, depth = c(2.5, 10, 17.75, 25),
                        error = c(30.5, 35, 40.25, 45), seed = 3)
  core$age <- core$age + 0.25
  core$thickness <- c(0.5, 1, 1.5, 1)
  run <- function() {
    fit <- fit_chronology(core, iterations = 700, burn_in = 200, thinning = 5,
                          seed = 2, outlier_prior = c(0.075, 0.0015))
    calibration <- calibrate_dates(core$age[1:2], core$error[1:2], seed = 1)
    list(fit = fit,
         ages = unname(predict(fit, depths = c(0, 10, 20, 30), seed = 3)$ages),
         calibration = calibration,
         intervals = summary(calibration, prob = c(0.683, 0.95)))
  }
  reference <- run()
  expect_true(all(c("lower_68.3", "upper_95") %in% names(reference$intervals)))
  settings <- list(list(OutDec = ","), list(scipen = 100), list(scipen = -100),
                   list(OutDec = ",", scipen = -100))
  for (setting in settings) {
    expect_identical(withr::with_options(setting, run()), reference,
                     label = paste(names(setting), unlist(setting), collapse = ", "))
  }
})

test_that("a temporary folder removed during the session is made again", {
  core <- simulate_core(4, seed = 1)
  here <- fit_chronology(core, iterations = 500, burn_in = 200, thinning = 5,
                         seed = 1)
  there <- callr::r(function(core) {
    library(sedalith)
    unlink(tempdir(), recursive = TRUE)
    fit <- fit_chronology(core, iterations = 500, burn_in = 200, thinning = 5,
                          seed = 1)
    unlink(tempdir(), recursive = TRUE)
    ages <- predict(fit, depths = c(0, 10), seed = 1)$ages
    list(fit = fit, ages = ages)
  }, args = list(core = core))
  expect_identical(there$fit, here)
  expect_identical(there$ages, predict(here, depths = c(0, 10), seed = 1)$ages)
})

test_that("a read-only temporary folder gives errors that name the file and the reason", {
  skip_on_os("windows")
  messages <- callr::r(function() {
    library(sedalith)
    core <- simulate_core(4, seed = 1)
    fit <- fit_chronology(core, iterations = 500, burn_in = 200, thinning = 5,
                          seed = 1)
    Sys.chmod(tempdir(), "0555")
    on.exit(Sys.chmod(tempdir(), "0755"))
    # Permissions do not bind some users (root).
    if (file.access(tempdir(), 2) == 0) return(NULL)
    error <- function(expr) tryCatch({
      expr
      "no error"
    }, error = conditionMessage)
    list(
      tempdir = tempdir(),
      curve = error(curve_file("shcal20")),
      calibrate = error(calibrate_dates(2450, 35, curve = "marine20")),
      fit = error(fit_chronology(core, iterations = 500, burn_in = 200,
                                 thinning = 5)),
      predict = error(predict(fit)),
      calibrate_prepared = error(calibrate_dates(2450, 35)),
      fits = tryCatch(fit_chronologies(list(a = core), iterations = 500,
                                       burn_in = 200, thinning = 5),
                      warning = conditionMessage),
      simulate = nrow(simulate_core(3, seed = 2)),
      still = tempdir())
  })
  skip_if(is.null(messages), "the temporary folder stays writable for this user")
  curve <- function(name) {
    sprintf("Could not write the %s curve file \"%s\": Permission denied.",
            name, file.path(messages$tempdir, sprintf("sedalith-%s_26k.txt", name)))
  }
  expect_identical(messages$curve, curve("shcal20"))
  expect_identical(messages$calibrate, curve("marine20"))
  folder <- function(what) {
    paste0("^Could not create the temporary folder \"",
           file.path(messages$tempdir, paste0("sedalith-", what, "-[0-9]+-")),
           "[0-9a-f]+\": Permission denied\\. .*make it writable")
  }
  expect_match(messages$fit, folder("fit"))
  expect_match(messages$predict, folder("predict"))
  expect_match(messages$calibrate_prepared, folder("calibrate"))
  expect_match(messages$fits, "a: Could not create the temporary folder .*: Permission denied")
  expect_identical(messages$simulate, 3L)  # nothing to write
  expect_identical(messages$still, messages$tempdir)
})
