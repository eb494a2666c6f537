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
  # Print and report name each date's curve, the calendar date as such.
  shown <- utils::capture.output(print(fit))
  expect_match(shown[1], "^Chronology of 21 dates on IntCal20 and the calendar scale:")
  expect_true(any(grepl("^ surface .* calendar ", shown)))
  expect_true(any(grepl("^    2810 .* IntCal20 ", shown)))
  # A core of calendar and radiocarbon dates heads its ages as dates BP.
  expect_true(any(grepl("date (BP)", shown, fixed = TRUE)))
  expect_false(any(grepl("14C age", shown, fixed = TRUE)))
  html <- sedalith:::report_dates(fit, c(0.025, 0.975), "95%")
  expect_true(any(grepl("<td>calendar</td>", html, fixed = TRUE)))
  expect_true(any(grepl("<td>IntCal20</td>", html, fixed = TRUE)))
})

test_that("a core of one curve and no new columns fits as it did before", {
  # Draws recorded with a fixed seed before the curves' whole range and the
  # per-date kinds were added (recorded again when the sampler gained its
  # reading move and its ridge jump): the ordinary core must not see them.
  # (Under the vague priors that were the default then.)
  known <- readRDS(test_path("fixtures", "adaptive_one_curve.rds"))
  fit <- fit_chronology(known$dates, seed = 11, iterations = 1500,
                        burn_in = 500, thinning = 5, chains = 2, check = FALSE,
                        accumulation_prior = accumulation_prior("vague"),
                        dispersion_prior = dispersion_prior("vague"))
  rows <- c(1, 50, 200, 398)
  expect_identical(fit$ages[rows, ], known$ages)
  expect_identical(fit$accumulation_rate[rows], known$rate)
  expect_identical(fit$dispersion[rows], known$dispersion)
  expect_identical(fit$chains[[1]]$log_density[c(1, 100)], known$log_density)
  # The predicted ages were recorded again when the default sampler's
  # curves took bridges of a flat expected rate, and when intervals that
  # hold no depth asked (here 21.5 to 37.5) were no longer drawn.
  p <- predict(fit, depths = c(0, 20, 45, 60), seed = 3)
  expect_identical(p$ages[c(1, 100, 398), ], known$predicted)
})

test_that("the curves hold their whole range, the post-bomb zones joined at 1950", {
  layer <- function(name) sedalith:::curve_resolve(name)
  for (key in c("intcal20", "shcal20", "marine20")) {
    whole <- layer(key)
    short <- curve_values(key, rounded = TRUE)
    expect_identical(whole$first_year, -5L, label = key)
    expect_identical(whole$c14[1:26006], short$c14, label = key)
    expect_identical(whole$sd[1:26006], short$error, label = key)
    expect_identical(sedalith:::curve_last(whole), 55000L, label = key)
  }
  # Each post-bomb zone: the annual rows its data cover, interpolated, then
  # the pre-bomb curve of its hemisphere from 0 BP on.
  zones <- data.frame(key = c("nh1", "nh2", "nh3", "sh1-2", "sh3"),
                      file = c("NH1", "NH2", "NH3", "SH1-2", "SH3"),
                      base = c("intcal20", "intcal20", "intcal20", "shcal20", "shcal20"))
  for (i in seq_len(nrow(zones))) {
    zone <- layer(zones$key[i])
    base <- layer(zones$base[i])
    data <- utils::read.table(system.file("extdata", sprintf("postbomb_%s.14C", zones$file[i]),
                                          package = "sedalith"))
    years <- sedalith:::curve_years(zone)
    expect_identical(zone$first_year, as.integer(ceiling(min(data[[1]]))))
    expect_identical(zone$c14[years >= 0], base$c14[sedalith:::curve_years(base) >= 0])
    young <- years < 0
    expect_equal(zone$c14[young],
                 stats::approx(data[[1]], data[[2]], xout = years[young])$y,
                 tolerance = 1e-9, label = zones$key[i])
  }
})

test_that("each kind of date calibrates to its exact answer", {
  # Draws per calendar year against the exact grid density of the curve
  # (summed over the year where its cells are finer).
  close_to_grid <- function(samples, age, error, curve) {
    grid <- sedalith:::curve_grid_density(age, error, sedalith:::curve_resolve(curve))
    year <- tapply(grid$density, round(grid$cal), sum)
    cal <- as.numeric(names(year))
    shares <- tabulate(match(round(samples), cal), length(cal)) / length(samples)
    max(abs(shares - year))
  }
  dates <- data.frame(id = c("cal", "c14", "bomb", "surface", "old"),
                      age = c(5000, 5000, -900, -35, 23500),
                      error = c(20, 20, 20, 10, 150),
                      curve = c("calendar", "intcal20", "nh1", "nh1", ""))
  cal <- calibrate_dates(dates, seed = 3)
  expect_identical(cal$dates$curve, c("calendar", "IntCal20", "NH1", "NH1", "IntCal20"))
  # A calendar date is its normal density.
  x <- cal$samples[, "cal"]
  expect_lt(abs(mean(x) - 5000), 0.5)
  expect_lt(abs(stats::sd(x) - 20), 0.3)
  expect_lt(max(abs(stats::quantile(x, c(0.05, 0.5, 0.95)) -
                      stats::qnorm(c(0.05, 0.5, 0.95), 5000, 20))), 1)
  # The same number as a radiocarbon age is some 700 years older.
  expect_gt(stats::median(cal$samples[, "c14"]) - 5000, 600)
  # Post-bomb dates and a date beyond 26 cal kBP: their grid densities.
  for (id in c("bomb", "surface", "old")) {
    j <- match(id, dates$id)
    expect_lt(close_to_grid(cal$samples[, id], dates$age[j], dates$error[j],
                            if (id == "old") "intcal20" else "nh1"), 0.01, label = id)
  }
  # -900 +- 20 on NH1 (F14C about 1.12) lies in the 1990s CE; -35 +- 10 has
  # its two solutions, the rise of 1955 and the young end of the curve.
  bomb <- 1950 - cal$samples[, "bomb"]
  expect_true(stats::median(bomb) > 1990 && stats::median(bomb) < 2000)
  surface <- 1950 - cal$samples[, "surface"]
  expect_gt(mean(surface > 1954 & surface < 1957), 0.9)
  expect_gt(mean(surface > 2018), 0.003)
  expect_gt(stats::median(cal$samples[, "old"]), 27000)
  # The date on the call's curve goes to the calibration sampler.
  expect_identical(cal$dates$method, c("normal", "sampler", "grid", "grid", "grid"))

  # A marine date with a delta-R is its corrected age on Marine20.
  marine <- data.frame(id = "M", age = 5200, error = 40, curve = "marine20",
                       delta_r = 150, delta_r_error = 50)
  a <- calibrate_dates(marine, seed = 5)
  corrected <- data.frame(id = "M", age = 5050, error = sqrt(40^2 + 50^2),
                          curve = "marine20")
  expect_identical(a$samples, calibrate_dates(corrected, seed = 5)$samples)
  expect_identical(a$dates$corrected_age, 5050)
  expect_lt(close_to_grid(a$samples[, 1], 5050, sqrt(40^2 + 50^2), "marine20"), 0.01)
  # On the call's curve, the calibration sampler gives the same ages.
  b <- calibrate_dates(marine, curve = "marine20", seed = 5)
  expect_identical(b$dates$method, "sampler")
  expect_lt(abs(stats::median(a$samples) - stats::median(b$samples)), 10)
})

test_that("fractions modern are radiocarbon ages by the conventional definitions", {
  d <- data.frame(id = c("a", "b", "c"), age = c(NA, NA, 4000),
                  error = c(NA, NA, 30), f14c = c(1.12, NA, NA),
                  f14c_error = c(0.004, NA, NA), pmc = c(NA, 112, NA),
                  pmc_error = c(NA, 0.4, NA), curve = c("nh1", "nh1", "intcal20"))
  cal <- calibrate_dates(d, seed = 1)
  expect_equal(cal$dates$age, c(-8033 * log(1.12), -8033 * log(1.12), 4000))
  expect_equal(cal$dates$error, c(8033 * 0.004 / 1.12, 8033 * 0.004 / 1.12, 30))
})

test_that("each bad value gets its own message naming the row, in the fit and in calibrate_dates()", {
  d <- simulate_core(5, seed = 3)
  with <- function(...) {
    x <- d
    extra <- list(...)
    for (n in names(extra)) x[[n]] <- extra[[n]]
    x
  }
  # Cases of the fit's table; those of the second list also hold for
  # calibrate_dates() given the same table without its depths.
  fit_only <- list(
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
         "calendar ages must lie between -75 cal BP \\(the present\\) and 10000000 cal BP\\. Row 1"),
    list(with(curve = c("", "", "marine20", "", ""), age = c(d$age[1:2], 40, d$age[4:5])),
         "within the Marine20 curve.*Row 3 \\(S-3\\) has 40"))
  both <- list(
    list(with(curve = c("intcal20", "nh4", "", "", "")),
         "Column `curve` of `(dates|age)`: curves must be .*Row 2 \\(S-2\\) has nh4"),
    list(with(age = NA, f14c = c(1.1, 0, 1, 1, 1), f14c_error = 0.01),
         "Column `f14c` of `(dates|age)`: fractions modern must be above 0.*Row 2 \\(S-2\\) has 0"),
    list(with(age = NA, pmc = c(110, 100, -3, 90, 90), pmc_error = 0.5),
         "Column `pmc` of `(dates|age)`: fractions modern must be above 0.*Row 3 \\(S-3\\) has -3"),
    list(with(age = NA, f14c = c(1.1, 1, 1, 1, 1), f14c_error = c(0.01, 0, 0.01, 0.01, 0.01)),
         "errors of fractions modern must be positive. Row 2"),
    list(with(delta_r = 100, delta_r_error = c(10, -1, 10, 10, 10)),
         "errors of reservoir offsets must be 0 or more\\. Row 2"),
    list(with(cc = c(0, 1, 1, 1, 1), age = c(NA, d$age[-1]),
              f14c = c(1.1, NA, NA, NA, NA), f14c_error = 0.01),
         "a calendar date is a calendar age BP, not a fraction modern\\. Row 1"),
    list(with(age = c(d$age[1:3], 61000, d$age[5])),
         "within the IntCal20 curve, which spans .* over -5 to 55000 cal BP.*Row 4 \\(S-4\\) has 61000"),
    list(with(age = c(-900, d$age[-1])),
         "must be 0 or more on IntCal20, which ends at 1950.*post-bomb curve.*Row 1 \\(S-1\\) has -900"),
    list(with(curve = c("nh1", "", "", "", ""), age = c(-6000, d$age[-1])),
         "within the NH1 curve.*Row 1 \\(S-1\\) has -6000"))
  for (case in c(fit_only, both)) {
    expect_error(suppressMessages(fit_chronology(case[[1]], iterations = 500,
                                                 burn_in = 200)),
                 case[[2]])
  }
  for (case in both) {
    table <- case[[1]]
    table$depth <- NULL
    expect_error(suppressMessages(calibrate_dates(table)), case[[2]])
  }
  expect_error(fit_chronology(with(cc = 1), sampler = "classic", chains = 1),
               "Column `cc` of `dates` gives each date its own curve .* only the adaptive sampler")
  # Columns whose names suggest a meaning but that are not used are named.
  expect_message(suppressWarnings(combine_dates(with(delta_r = 100, curve = "marine20"), by = "depth")),
                 "Columns `curve` and `delta_r` of `age` are not used here")
  expect_message(calibrate_dates(with(DR = 100)[c("id", "age", "error", "DR")], seed = 1),
                 "Column `DR` of `age` is not used here")
})

test_that("a date older than 26 cal kBP fits, and predict() reaches it", {
  d <- data.frame(id = c("a", "b", "c"), age = c(18000, 21000, 23500),
                  error = c(100, 120, 150), depth = c(10, 50, 90))
  fit <- fit_chronology(d, seed = 1, chains = 2, check = FALSE)
  expect_gt(stats::median(fit$ages[, "c"]), 27000)
  p <- predict(fit, depths = c(10, 90, 100), seed = 1)
  expect_true(all(is.finite(p$ages[, 1:2])))
  expect_gt(stats::median(p$ages[, 3]), stats::median(p$ages[, 2]))
})

test_that("a core of every kind of date fits and recovers its known ages", {
  skip_on_cran()
  layer <- function(name) sedalith:::curve_resolve(name)
  at <- function(curve, age) {
    years <- sedalith:::curve_years(curve)
    c(stats::approx(years, curve$c14, age)$y, stats::approx(years, curve$sd, age)$y)
  }
  depth <- c(0, 3, 20, 50, 80, 120, 120, 160, 200, 240, 280)
  truth <- stats::approx(c(0, 3, 280), c(-60, -35, 32000), depth)$y
  kind <- c("calendar", "nh1", "intcal20", "marine20", "intcal20", "intcal20",
            "intcal20", "marine20", "intcal20", "intcal20", "intcal20")
  error <- c(3, 20, 40, 40, 50, 50, 60, 60, 80, 120, 200)
  delta_r <- ifelse(kind == "marine20", 120, 0)
  age <- withr::with_seed(11, vapply(seq_along(depth), function(i) {
    if (kind[i] == "calendar") return(stats::rnorm(1, truth[i], error[i]))
    m <- at(layer(kind[i]), truth[i])
    round(stats::rnorm(1, m[1] + delta_r[i], sqrt(m[2]^2 + error[i]^2)))
  }, numeric(1)))
  d <- data.frame(id = paste0("K", seq_along(depth)), age = age, error = error,
                  depth = depth, curve = kind, delta_r = delta_r,
                  delta_r_error = ifelse(kind == "marine20", 30, 0))
  fit <- fit_chronology(d, seed = 4, iterations = 20000, burn_in = 4000,
                        thinning = 5, check = FALSE)
  rhat <- diagnose(fit)$rhat
  expect_true(all(rhat < 1.05), label = paste(round(rhat, 3), collapse = " "))
  q <- apply(fit$ages, 2, stats::quantile, c(0.025, 0.975))
  expect_true(all(truth >= q[1, ] & truth <= q[2, ]),
              label = paste(round(q), collapse = " "))
  # The replicates share one age.
  expect_identical(fit$ages[, "K6"], fit$ages[, "K7"])
  expect_gt(max(fit$ages), 30000)
  p <- predict(fit, depths = c(0, 100, 280), seed = 2)
  expect_true(all(is.finite(p$ages)))
})

test_that("a curve of one's own is named in the call and kept by value", {
  ic <- utils::read.table(system.file("extdata", "intcal20.14C", package = "sedalith"))
  lake <- data.frame(cal = ic[[1]], c14 = ic[[2]] + 100, error = ic[[3]])
  d <- simulate_core(6, seed = 8)
  d$curve <- c("lake", "lake", "", "", "", "")
  fit <- fit_chronology(d, curves = list(lake = lake), seed = 1, chains = 2,
                        check = FALSE)
  expect_identical(fit$curve, list(name = "IntCal20"))
  expect_identical(names(fit$curves), "lake")
  expect_named(fit$curves$lake, c("name", "c14", "sd", "first_year"))
  expect_length(fit$curves$lake$c14, 55006L)
  # The fit needs nothing but itself: saved and read back, it predicts and
  # draws its dates on their curves.
  path <- withr::local_tempfile(fileext = ".rds")
  saveRDS(fit, path)
  again <- readRDS(path)
  p <- predict(again, seed = 1)
  expect_true(all(is.finite(p$ages)))
  withr::local_pdf(withr::local_tempfile(fileext = ".pdf"))
  expect_silent(plot(again, prediction = p))
  # On the lake curve, a date is the same as on IntCal20 100 years younger.
  a <- calibrate_dates(data.frame(id = "L", age = 4100, error = 30, curve = "lake"),
                       curves = list(lake = lake), seed = 2)
  b <- calibrate_dates(data.frame(id = "L", age = 4000, error = 30, curve = "intcal20"),
                       curve = "shcal20", seed = 2)
  expect_lt(abs(stats::median(a$samples) - stats::median(b$samples)), 2)
  expect_identical(a$dates$curve, "lake")
  cases <- list(
    list(list(curves = list(intcal20 = lake)), "`curves` names a curve \"intcal20\", the name of a bundled curve"),
    list(list(curves = list(lake)), "`curves` must name every curve"),
    list(list(curves = lake), "`curves` must be a named list of curves"),
    list(list(curves = list(lake = lake[1:3, 1:2])), "has no column for the error"),
    list(list(curve = "calendar"), "calendar dates are marked per date"))
  for (case in cases) {
    expect_error(do.call(calibrate_dates, c(list(data.frame(age = 4000, error = 30)),
                                            case[[1]])), case[[2]])
  }
})

test_that("calendar dates have outlier priors of their own, reach beyond the curves, and are named when the fit moves them", {
  d <- data.frame(id = c("R1", "R2", "R3", "T1"), age = c(2000, 15000, 40000, 59700),
                  error = c(30, 60, 400, 300), depth = c(10, 100, 300, 450),
                  curve = c("", "", "", "calendar"))
  messages <- character()
  fit <- withCallingHandlers(
    fit_chronology(d, seed = 1, iterations = 4000, chains = 2, check = FALSE),
    message = function(m) {
      messages <<- c(messages, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
  expect_false(any(grepl("moves calendar date", messages)))
  expect_identical(fit$dates$prior1, c(0.05, 0.05, 0.05, 0.01))
  expect_identical(fit$dates$prior2, c(0.001, 0.001, 0.001, 0.0005))
  # The tie point at 59700 cal BP, beyond the curves' 55000, keeps its age;
  # the radiocarbon dates keep IntCal20's range.
  tie <- fit$ages[, "T1"]
  expect_lt(abs(stats::median(tie) - 59700), 100)
  expect_gt(mean(tie > 59700 + 300), 0.05)
  expect_true(all(fit$ages[, c("R1", "R2", "R3")] <= 55000))
  # Priors given per date hold for calendar dates too.
  given <- transform(d, prior1 = c(0.05, 0.05, 0.05, 0.2), prior2 = 0.001)
  expect_identical(fit_chronology(given, seed = 1, iterations = 500, burn_in = 200,
                                  chains = 1, check = FALSE)$dates$prior1,
                   c(0.05, 0.05, 0.05, 0.2))
  # A tie point the radiocarbon dates below it contradict is moved, and named.
  moved <- data.frame(id = c("R1", "T1", "R2", "R3", "R4"),
                      age = c(2000, 4500, 3500, 3550, 3600), error = 30,
                      depth = c(10, 100, 110, 120, 130),
                      curve = c("", "calendar", "", "", ""))
  expect_message(fit_chronology(moved, seed = 1, iterations = 3000, burn_in = 1000,
                                chains = 1, check = FALSE),
                 paste0("The fit moves calendar date more than 2 of its errors from ",
                        "its stated age: T1 \\(4500 \\+- 30 cal BP\\) at 3[0-9]{3} cal BP ",
                        "\\(posterior median; outlier probability [01]\\.[0-9]{2}\\)"))
  expect_error(fit_chronology(transform(d, age = c(d$age[1:3], 2e7)), iterations = 500,
                              burn_in = 200),
               "calendar ages must lie between -75 cal BP \\(the present\\) and 10000000 cal BP\\. Row 4 \\(T1\\)")
})

test_that("a date on a curve of one's own reaching into the future is fitted where it calibrates", {
  ic <- curve_values("intcal20")
  # IntCal20, with 400 years into the future of made-up values.
  future <- data.frame(cal = c(seq(-400, -10, by = 10), ic$cal[-(1:5)]),
                       c14 = c(seq(-2000, -50, length.out = 40), ic$c14[-(1:5)]),
                       error = c(rep(10, 40), ic$error[-(1:5)]))
  # The top date is alone in its part of the core: its outliers are ruled
  # out and the date below is far and loose, so that its posterior is its
  # calibrated density.
  d <- data.frame(id = c("F1", "F2"), age = c(-750, 3000), error = c(20, 200),
                  depth = c(1, 30), curve = "future", prior1 = c(1e-9, 0.05),
                  prior2 = c(1e-9, 0.001))
  alone <- calibrate_dates(d[1, c("id", "age", "error", "curve")],
                           curves = list(future = future), seed = 1)
  p <- c(0.025, 0.25, 0.5, 0.75, 0.975)
  q <- stats::quantile(alone$samples, p, names = FALSE)
  expect_lt(abs(q[3] + 150), 2)
  fits <- list(
    future = fit_chronology(d, curves = list(future = future), seed = 1,
                            iterations = 12000, check = FALSE),
    # A curve from a million years in the future.
    far = fit_chronology(d, curves = list(future = rbind(
      data.frame(cal = -1e6, c14 = -5e6, error = 10), future)), seed = 2,
      iterations = 12000, check = FALSE))
  for (name in names(fits)) {
    z <- draws_z(fits[[name]]$ages[, "F1"], q, p, chains = 4L)
    expect_true(all(abs(z) < 4), info = paste(name, paste(round(z, 2), collapse = " ")))
    expect_lt(mean(fits[[name]]$outlier1[, "F1"] | fits[[name]]$outlier2[, "F1"]), 0.01)
    # The minimum age of predictions follows the top date into the future.
    expect_lte(sedalith:::chronology_minimum_age(NULL, NULL, fits[[name]]),
               min(fits[[name]]$ages[, "F1"]))
  }
})
