# The exact calibrated distribution on the annual grid of a curve file:
# calendar year y (-5..26000 BP) has weight
# dnorm(age, c14(y), sqrt(sd(y)^2 + error^2)) and spreads evenly over
# y - 0.5 .. y + 0.5, the ages that the sampler scores with that row.
grid_quantile <- function(curve, age, error, p) {
  years <- -5:26000
  weight <- dnorm(age / 1000, curve$radiocarbon,
                  sqrt(curve$sd^2 + (error / 1000)^2))
  cdf <- cumsum(weight) / sum(weight)
  stats::approx(c(0, cdf), c(years[1] - 0.5, years + 0.5), xout = p,
                ties = "ordered")$y
}

test_that("calibrated medians match the exact grid posterior", {
  # Away from the ends of the curve, where the sampler's redrawing of
  # proposals does not matter. The thinned chains are autocorrelated:
  # their medians scatter by a few years between seeds.
  cases <- data.frame(age = c(4128, 8000, 11200), error = c(65, 40, 80))
  cal <- calibrate_dates(cases$age, cases$error, seed = 21)
  curve <- read_curve_file()
  for (j in seq_len(nrow(cases))) {
    exact <- grid_quantile(curve, cases$age[j], cases$error[j], 0.5)
    expect_lt(abs(stats::median(cal$samples[, j]) - exact), 10,
              label = sprintf("median of %d +- %d", cases$age[j],
                              cases$error[j]))
  }

  # The same holds on another curve, chosen by name in any case.
  southern <- calibrate_dates(4128, 65, curve = "SHCal20", seed = 22)
  exact <- grid_quantile(read_curve_file(curve_file("shcal20")), 4128, 65, 0.5)
  expect_lt(abs(stats::median(southern$samples[, 1]) - exact), 10)
  expect_identical(southern$curve, "SHCal20")
})

test_that("the object holds the samples, the dates and the run settings", {
  cal <- calibrate_dates(c(2450, 3120), c(35, 40), id = c("A-1", "A-2"),
                         seed = 4)
  expect_s3_class(cal, "sedalith_calibration")
  expect_identical(dim(cal$samples), c(89999L, 2L))
  expect_identical(colnames(cal$samples), c("A-1", "A-2"))
  expect_identical(cal$dates$id, c("A-1", "A-2"))
  expect_identical(cal$dates$corrected_age, c(2450, 3120))
  expect_identical(cal$curve, "IntCal20")
  expect_identical(cal$seed, 4L)
  # The curve's whole range, -5 to 55000 cal BP.
  expect_identical(nrow(cal$curve_table), 55006L)
  expect_identical(cal$dates$method, c("sampler", "sampler"))

  # The samples are the sampler's output in cal BP, column for column.
  dets <- write_determinations(c(2450, 3120), c(35, 40))
  out <- withr::local_tempfile()
  set.seed(4)
  run_calibrate(fixture("curve_intcal20_26k.txt"), dets, out, 2, quiet = TRUE)
  direct <- as.matrix(utils::read.table(out)) * 1000
  expect_equal(unname(cal$samples), unname(direct), tolerance = 1e-12)
})

test_that("a seed fixes the samples; without one the current stream is used", {
  set.seed(123)
  before <- .Random.seed
  a <- calibrate_dates(2450, 35, seed = 9)
  expect_identical(.Random.seed, before)
  b <- calibrate_dates(2450, 35, seed = 9)
  expect_identical(a$samples, b$samples)
  set.seed(9)
  streamed <- calibrate_dates(2450, 35)
  expect_identical(streamed$samples, a$samples)
  expect_null(streamed$seed)
  continued <- calibrate_dates(2450, 35)
  expect_false(identical(continued$samples, a$samples))
})

test_that("a reservoir offset is the same as calibrating the corrected date", {
  age <- c(5200, 3000, 4400)
  error <- c(40, 30, 35)
  reservoir <- c(120, -50, 0)
  reservoir_error <- c(50, 0, 25)
  offset <- calibrate_dates(age, error, reservoir = reservoir,
                            reservoir_error = reservoir_error, seed = 12)
  corrected <- calibrate_dates(age - reservoir,
                               sqrt(error^2 + reservoir_error^2), seed = 12)
  expect_identical(offset$samples, corrected$samples)
  expect_identical(offset$dates$corrected_age, age - reservoir)
  expect_equal(offset$dates$corrected_error, c(sqrt(40^2 + 50^2), 30,
                                               sqrt(35^2 + 25^2)))
  expect_identical(offset$dates$age, age)

  # One offset for all dates is recycled.
  one <- calibrate_dates(age, error, reservoir = 100, seed = 12)
  expect_identical(one$dates$corrected_age, age - 100)
})

test_that("dates can come as a data frame under the common column names", {
  tables <- list(
    data.frame(id = c("X-1", "X-2"), age = c(2450, 3120), error = c(35, 40)),
    data.frame(labID = c("X-1", "X-2"), C14 = c(2450, 3120), SD = c(35, 40),
               depth = c(10, 20)),
    data.frame(lab_code = c("X-1", "X-2"), c14 = c(2450, 3120),
               sd = c(35, 40)),
    # The names fit_chronology() takes are taken here as well.
    stats::setNames(data.frame(c("X-1", "X-2"), c(2450, 3120), c(35, 40)),
                    c("lab.code", "radiocarbon age", "C14_SD")),
    # Any punctuation between the words of a name.
    stats::setNames(data.frame(c("X-1", "X-2"), c(2450, 3120), c(35, 40)),
                    c("Lab-ID", "(C14 age)", "C14 SD")))
  reference <- calibrate_dates(c(2450, 3120), c(35, 40), id = c("X-1", "X-2"),
                               seed = 2)
  for (table in tables) {
    cal <- calibrate_dates(table, seed = 2)
    expect_identical(cal$dates, reference$dates, label = names(table)[1])
    expect_identical(cal$samples, reference$samples, label = names(table)[1])
  }
  # Without lab codes the dates are numbered, or named after the ages.
  expect_identical(calibrate_dates(c(2450, 3120), 35, seed = 1)$dates$id,
                   c("1", "2"))
  expect_identical(calibrate_dates(c(a = 2450), 35, seed = 1)$dates$id, "a")
})

test_that("a curve file can be given by its path", {
  by_name <- calibrate_dates(2450, 35, curve = "intcal20", seed = 3)
  by_path <- calibrate_dates(2450, 35, curve = fixture("curve_intcal20_26k.txt"),
                             seed = 3)
  expect_identical(by_path$samples, by_name$samples)
  expect_identical(by_path$curve, "curve_intcal20_26k.txt")
})

test_that("quiet = FALSE shows a step per date and none of the sampler's text", {
  dates <- data.frame(id = c("a", "b", "c", "d"), age = c(2450, 3100, 60, 1500),
                      error = c(35, 40, 1, 30),
                      curve = c("", "", "calendar", "marine20"))
  silent <- utils::capture.output(plain <- calibrate_dates(dates, seed = 1),
                                  type = "message")
  expect_identical(silent, character(0))
  # The sampler's two dates are one step, the others one each.
  withr::local_options(list(progressr.enable = TRUE))
  output <- utils::capture.output(
    messages <- utils::capture.output(
      shown <- calibrate_dates(dates, seed = 1, quiet = FALSE),
      type = "message"))
  expect_identical(output, character(0))
  expect_identical(sub(" \\(.*", "", messages),
                   sprintf("calibrate_dates(): %d of 4 dates", 2:4))
  expect_identical(shown$samples, plain$samples)
  expect_error(utils::capture.output(calibrate_dates(2450, 35, quiet = NA)),
               "`quiet` must be TRUE or FALSE")
})

test_that("each bad input has its own error and leaves no files behind", {
  curve_file("intcal20")   # the session's curve file, prepared once
  bad_curve <- withr::local_tempfile(fileext = ".txt")
  writeLines(c("0.1 0.01", "0.2 0.01"), bad_curve)
  cases <- list(
    list(args = list("2450", 35), error = "`age` must be numeric, not character"),
    list(args = list(c(2450, NA), 35), error = "`age` must be finite numbers, but date 2 is NA"),
    list(args = list(numeric(0), 35), error = "there are no dates to calibrate"),
    list(args = list(2450), error = "`error` is missing"),
    list(args = list(2450, 0), error = "`error` must be positive, but date 1 is 0"),
    list(args = list(c(2450, 3000), c(35, -1)), error = "`error` must be positive, but date 2 is -1"),
    list(args = list(c(2450, 3000, 3500), c(35, 40)),
         error = "`error` must have one value per date (3) or one for all, not 2"),
    list(args = list(c(2450, 3000), 35, id = "A"),
         error = "`id` must give one lab code per date: 2, not 1"),
    list(args = list(c(2450, 3000), 35, id = c("A", "A")),
         error = "lab codes must be unique, but \"A\" appears more than once"),
    list(args = list(c(2450, 3000), 35, reservoir = c(1, 2, 3)),
         error = "`reservoir` must have one value, or one per date (2), not 3"),
    list(args = list(2450, 35, reservoir_error = -5),
         error = "`reservoir_error` must be 0 or more, not -5"),
    list(args = list(2450, 35, reservoir = NA_real_),
         error = "`reservoir` must be finite numbers"),
    list(args = list(c(2450, 60000), 35),
         error = "`age`: radiocarbon ages must lie within the IntCal20 curve, which spans 95 to 50193 14C BP over -5 to 55000 cal BP; these are more than 5 standard deviations from it. Date 2 (2) has 60000."),
    list(args = list(100, 35, reservoir = 200),
         error = "`age`: radiocarbon ages after any reservoir offset must be 0 or more on IntCal20, which ends at 1950 (0 BP)"),
    list(args = list(2450, 35, curve = "intcal13"),
         error = "`curve` must be the name of a bundled curve (\"intcal20\", \"shcal20\", \"marine20\", the post-bomb zones"),
    list(args = list(2450, 35, curve = bad_curve),
         error = "holds 4 numbers; a curve file written by prepare_curve() holds 26006 rows of two"),
    list(args = list(2450, 35, seed = 1.5), error = "`seed` must be a single whole number"),
    list(args = list(data.frame(age = 2450, error = 35), 35),
         error = "`error` must be NULL when `age` is a data frame"),
    list(args = list(data.frame(age = 2450, uncertainty = 35)),
         error = "`age` lacks a column:\n* the radiocarbon error (years): name it `error` or `sd`"),
    list(args = list(data.frame(age = 2450, error = 35, sd = 30)),
         error = "`age` has more than one column for the radiocarbon error (years) (`error` and `sd`); keep one of them."),
    list(args = list(data.frame(age = c("2450", "x"), error = 35)),
         error = "Column `age` of `age` must hold numbers, but row 2 does not (\"x\")"),
    list(args = list(data.frame(c14 = c(2450, 3000), sd = c(30, NA))),
         error = "Column `sd` of `age` has missing or infinite values in row 2"),
    list(args = list(data.frame(c14 = c(2450, 3000), sd = c(30, -2))),
         error = "Column `sd` of `age`: errors must be positive. Row 2 (2) has -2."),
    list(args = list(data.frame(c14 = 2450, sd = 30, delta_r = 50), reservoir = 20),
         error = "The table of dates has a column of reservoir offsets; give them there or in `reservoir`")
  )
  before <- list.files(tempdir(), all.files = TRUE, recursive = TRUE)
  for (case in cases) {
    expect_error(do.call(calibrate_dates, case$args), case$error, fixed = TRUE)
  }
  expect_identical(list.files(tempdir(), all.files = TRUE, recursive = TRUE),
                   before)

  # A failure of the sampler itself removes the run's folder too.
  trace("run_calibrate", quote(stop("the sampler failed")), print = FALSE,
        where = asNamespace("sedalith"))
  withr::defer(suppressMessages(
    untrace("run_calibrate", where = asNamespace("sedalith"))))
  expect_error(calibrate_dates(2450, 35), "the sampler failed")
  expect_identical(list.files(tempdir(), all.files = TRUE, recursive = TRUE),
                   before)
})

test_that("summary numbers are those of the samples", {
  cal <- calibrate_dates(c(2450, 4128), c(35, 65), id = c("A-1", "A-2"),
                         seed = 6)
  s <- summary(cal)
  expect_s3_class(s, "summary.sedalith_calibration")
  expect_identical(s$id, c("A-1", "A-2"))
  expect_identical(s$corrected_age, c(2450, 4128))
  expect_identical(attr(s, "prob"), 0.95)
  # The shortest window of sorted samples holding the proportion.
  shortest <- function(x, p) {
    x <- sort(x)
    k <- ceiling(p * length(x))
    widths <- diff(x, lag = k - 1)
    x[which.min(widths) + c(0, k - 1)]
  }
  s68 <- summary(cal, prob = 0.68)
  for (j in 1:2) {
    x <- cal$samples[, j]
    expect_identical(s$median[j], stats::median(x))
    expect_equal(s$mean[j], mean(x))
    expect_identical(c(s68$lower[j], s68$upper[j]), shortest(x, 0.68))
    expect_identical(c(s$lower[j], s$upper[j]), shortest(x, 0.95))
    expect_gte(mean(x >= s$lower[j] & x <= s$upper[j]), 0.95)
  }
  expect_named(summary(cal, prob = 0.9),
               c("id", "age", "error", "reservoir", "reservoir_error",
                 "corrected_age", "corrected_error", "curve", "method",
                 "median", "mean", "lower", "upper"))
  expect_error(summary(cal, prob = 1), "`prob` must be a single probability")
  expect_error(summary(cal, prob = c(0.68, 0.95)), "summarise once per level")

  expect_output(print(s), "Calibrated ages \\(cal BP\\) on IntCal20")
  pm <- sedalith:::text_plus_minus()
  expect_output(print(s), paste("A-2 4128", pm, "65"), fixed = TRUE)
  expect_output(print(cal), "Calibration of 2 radiocarbon dates on IntCal20, 89999 samples each")
  expect_output(print(cal), paste("A-1 2450", pm, "35"), fixed = TRUE)
  # Dates of one curve need no curve column.
  expect_false(any(grepl("curve", utils::capture.output(print(cal)))))
})

test_that("print and summary name the curve of each date where they differ", {
  dates <- data.frame(id = c("a", "b", "c", "d", "e"),
                      age = c(2450, 3100, 60, 1500, 1.2),
                      error = c(35, 40, 1, 30, 0.01),
                      reservoir = c(0, 0, 0, 300, 0),
                      reservoir_error = c(0, 0, 0, 40, 0),
                      curve = c("", "", "calendar", "marine20", "nh1"))
  cal <- calibrate_dates(dates, seed = 1)
  for (shown in list(utils::capture.output(print(cal)),
                     utils::capture.output(print(summary(cal))))) {
    expect_match(shown[1], "on IntCal20, Marine20, NH1 and the calendar scale, 89999 samples")
    expect_match(shown[2], "^ id +14C BP +curve ")
    rows <- shown[3:7]
    expect_true(all(mapply(grepl, c("^  a .* IntCal20 ", "^  b .* IntCal20 ",
                         "^  c .* calendar ",
                         paste("^  d .* Marine20, reservoir 300",
                               sedalith:::text_plus_minus(), "40 "),
                         "^  e .* NH1 post-bomb "), rows)))
  }
  expect_match(utils::capture.output(print(cal))[1], "^Calibration of 5 dates on")
  # Many curves are summed up.
  expect_identical(sedalith:::curves_phrase(c("IntCal20", "Marine20", "NH1",
                                              "SHCal20", "calendar")),
                   "several curves and the calendar scale")
  expect_identical(sedalith:::curves_phrase(c("lake", "lake")), "lake")
})

test_that("plots render to a file", {
  cal <- calibrate_dates(c(2450, 4128, 150), c(35, 65, 30),
                         id = c("A-1", "A-2", "A-3"), seed = 8)
  for (which in list(NULL, "A-2", 3, c(1, 3))) {
    path <- withr::local_tempfile(fileext = ".png")
    grDevices::png(path)
    expect_identical(plot(cal, which = which), cal)
    grDevices::dev.off()
    expect_gt(file.size(path), 0)
  }
  grDevices::png(withr::local_tempfile(fileext = ".png"))
  withr::defer(grDevices::dev.off())
  expect_error(plot(cal, which = "B-1"), "not in the calibration: \"B-1\"")
  expect_error(plot(cal, which = 4), "positions from 1 to 3")
})

test_that("each panel's legend names the date's own curve and its ranges", {
  dates <- data.frame(id = c("i", "m", "b", "t"), age = c(2450, 5200, -900, 30),
                      error = c(30, 40, 20, 5), reservoir = c(0, 150, 0, 0),
                      reservoir_error = c(0, 50, 0, 0),
                      curve = c("", "marine20", "nh1", "calendar"))
  cal <- calibrate_dates(dates, seed = 1)
  pm <- sedalith:::text_plus_minus()
  cases <- list(
    list(j = 1, date = paste("2450", pm, "30 14C BP"), curve = "IntCal20"),
    list(j = 2, date = paste("5050", pm, "64 14C BP"),
         curve = paste("Marine20, reservoir 150", pm, "50")),
    list(j = 3, date = paste("-900", pm, "20 14C BP"), curve = "NH1 post-bomb"),
    list(j = 4, date = paste("30", pm, "5 cal BP"), curve = "calendar"))
  for (case in cases) {
    ranges <- sedalith:::density_ranges(cal$samples[, case$j], 0.95)
    legend <- sedalith:::calibration_legend(cal, case$j, ranges, 0.95)
    expect_identical(legend[1:2], c(case$date, case$curve), info = case$curve)
    expect_length(legend, 3 + nrow(ranges))
  }
  # The post-bomb date's two peaks, a year or less each, decades apart.
  ranges <- hdi(cal)
  expect_identical(sum(ranges$id == "b"), 2L)
  expect_false(any(grepl("IntCal20", sedalith:::calibration_legend(
    cal, 3, ranges[ranges$id == "b", ], 0.95))))
})

test_that("dates reach the curve's whole range; its old end is named in a warning", {
  # Beyond the 26000 cal BP of the calibration sampler, the exact grid.
  cal <- calibrate_dates(c(2450, 21500), c(35, 150), id = c("A-1", "A-2"),
                         seed = 8)
  expect_identical(cal$dates$method, c("sampler", "grid"))
  expect_gt(max(cal$samples[, 2]), 26000)
  expect_warning(
    calibrate_dates(c(2450, 49500), c(35, 800), id = c("A-1", "A-2"), seed = 8),
    "^the calibrated ages of date A-2 reach the old end of the curve at 55000 cal BP")
  expect_silent(calibrate_dates(20000, 100, seed = 8))
})
