# Dates of every kind in one chronology: a curve per date, calendar ages,
# reservoir offsets.

test_that("a reservoir offset is the corrected age with the errors combined", {
  d <- simulate_core(8, seed = 4)
  d$reservoir <- c(0, 0, 300, 0, 0, 0, -40, 0)
  d$reservoir_error <- c(0, 0, 50, 0, 0, 0, 20, 0)
  d$age <- d$age + d$reservoir
  corrected <- d
  corrected$age <- d$age - d$reservoir
  corrected$error <- sqrt(d$error^2 + d$reservoir_error^2)
  corrected$reservoir <- corrected$reservoir_error <- NULL
  a <- fit_chronology(d, seed = 2, iterations = 2000, burn_in = 500)
  b <- fit_chronology(corrected, seed = 2, iterations = 2000, burn_in = 500)
  expect_identical(a$ages, b$ages)
  expect_identical(a$dates$reservoir, d$reservoir)
  # Column names rbacon and others use.
  names(d)[names(d) == "reservoir"] <- "delta.R"
  names(d)[names(d) == "reservoir_error"] <- "delta_R_error"
  expect_identical(fit_chronology(d, seed = 2, iterations = 2000,
                                  burn_in = 500)$ages, a$ages)
})

test_that("a curve per date: bundled curves by name or code, calendar ages", {
  d <- simulate_core(8, curve = "marine20", seed = 6)
  whole <- fit_chronology(d, curve = "marine20", seed = 1, iterations = 2000,
                          burn_in = 500)
  d$curve <- "Marine20"
  per_date <- fit_chronology(d, seed = 1, iterations = 2000, burn_in = 500)
  expect_identical(per_date$ages, whole$ages)
  # The same dates on IntCal20 give other ages.
  d$curve <- "intcal20"
  expect_false(isTRUE(all.equal(
    fit_chronology(d, seed = 1, iterations = 2000, burn_in = 500)$ages,
    whole$ages)))
  # rbacon's curve codes, with a calendar age at the surface.
  rl <- utils::read.csv(system.file("extdata", "RLGH3.csv", package = "sedalith"),
                        strip.white = TRUE)
  expect_message(fit <- fit_chronology(rl, seed = 1),
                 "Column `cc` is read as curve codes: 0 a calendar age BP")
  expect_identical(fit$dates$curve[1:2], c("calendar", "intcal20"))
  top <- fit$ages[, 1]
  # The surface age is its calendar date, -35 +- 10, where the dates below
  # leave it free.
  expect_lt(abs(stats::median(top) + 35), 3)
  expect_lt(abs(stats::sd(top) - 10), 2)
  expect_silent(plot(fit, prediction = predict(fit, seed = 1)))
})

test_that("each bad kind of date gets its own message, naming the row", {
  d <- simulate_core(5, seed = 3)
  with <- function(...) {
    x <- d
    extra <- list(...)
    for (n in names(extra)) x[[n]] <- extra[[n]]
    x
  }
  cases <- list(
    list(with(curve = c("intcal20", "intcal13", "", "", "")),
         "Column `curve` of `dates`: curves must be .*Row 2 \\(S-2\\) has intcal13"),
    list(with(cc = c(1, 1, 5, 1, 1)), "curve codes must be 0 .*Row 3 \\(S-3\\) has 5"),
    list(with(reservoir = 100, reservoir_error = c(10, -1, 10, 10, 10)),
         "errors of reservoir offsets must be 0 or more\\. Row 2"),
    list(with(curve = c("calendar", "", "", "", ""), reservoir = c(50, 0, 0, 0, 0)),
         "a calendar date takes no reservoir offset\\. Row 1"),
    list(with(curve = "intcal20", cc = 1), "both a column of curves .* and one of curve codes"),
    list(with(delta_r_error = 20), "gives errors of reservoir offsets, but `dates` has no column of the offsets"),
    list(with(curve = c("calendar", "", "", "", ""), age = c(-500, d$age[-1])),
         "calendar ages must lie between -75 and 26000 cal BP\\. Row 1"),
    list(with(curve = c("", "", "marine20", "", ""), age = c(d$age[1:2], 40, d$age[4:5])),
         "within the Marine20 curve.*Row 3 \\(S-3\\) has 40"))
  for (case in cases) {
    expect_error(suppressMessages(fit_chronology(case[[1]], iterations = 500,
                                                 burn_in = 200)),
                 case[[2]])
  }
  expect_error(fit_chronology(with(cc = 1), sampler = "classic", chains = 1),
               "Column `cc` of `dates` gives each date its own curve .* only the adaptive sampler")
})

test_that("a core of one curve and no new columns fits as it did before", {
  # Draws recorded with a fixed seed before the curves' whole range and the
  # per-date kinds were added: the ordinary core must not see them.
  known <- readRDS(test_path("fixtures", "adaptive_one_curve.rds"))
  fit <- fit_chronology(known$dates, seed = 11, iterations = 1500,
                        burn_in = 500, thinning = 5, chains = 2, check = FALSE)
  rows <- c(1, 50, 200, 398)
  expect_identical(fit$ages[rows, ], known$ages)
  expect_identical(fit$accumulation_rate[rows], known$rate)
  expect_identical(fit$dispersion[rows], known$dispersion)
  expect_identical(fit$chains[[1]]$log_density[c(1, 100)], known$log_density)
  p <- predict(fit, depths = c(0, 20, 45, 60), seed = 3)
  expect_identical(p$ages[c(1, 100, 398), ], known$predicted)
})
