# Inputs that predict refuses: each is an R error naming the file, record
# or row and field, raised with every file closed; the session goes on.

call_predict <- function(samples, dets, prediction = tempfile(), n = 3,
                         depths = write_lines_file(c("0", "30", "100")),
                         m = 3, records = 2, minimum_age = -1,
                         outliers = tempfile()) {
  utils::capture.output(.C("predict", samples, dets, prediction,
                           as.integer(n), depths, as.integer(m),
                           as.integer(records), as.double(minimum_age),
                           outliers, PACKAGE = "sedalith"))
}

dets3 <- function(depth = c(10, 50, 90)) {
  write_determinations(c(1000, 2000, 4000), 30, depth = depth)
}
good_line <- function(...) sample_line(c(1, 2, 4), ...)
# A good record with field `j` (1-based) replaced by `token`.
with_field <- function(j, token) {
  fields <- strsplit(good_line(), " ")[[1]]
  fields[j] <- token
  paste0(paste0(fields, " "), collapse = "")
}

test_that("output files that cannot be created stop the run before any record", {
  missing_dir <- file.path(tempfile(), "none", "out.txt")
  samples <- write_lines_file(rep(good_line(), 2))
  withr::local_seed(3)
  seed <- .Random.seed
  # The message names the file and the reason.
  expect_error(call_predict(samples, dets3(), prediction = missing_dir),
               sprintf("Error: can't open prediction file \"%s\": No such file or directory.",
                       missing_dir), fixed = TRUE)
  expect_identical(.Random.seed, seed)
  prediction <- tempfile()
  expect_error(call_predict(samples, dets3(), prediction = prediction,
                            outliers = missing_dir),
               sprintf("Error: can't open outlier probability file \"%s\": No such file or directory.",
                       missing_dir), fixed = TRUE)
  expect_identical(.Random.seed, seed)
  expect_identical(readLines(prediction), character(0))
})

test_that("input files that cannot be opened are named by kind", {
  nowhere <- file.path(tempfile(), "none.txt")
  samples <- write_lines_file(rep(good_line(), 2))
  expect_error(call_predict(samples, nowhere),
               "Error: can't open determinations file.", fixed = TRUE)
  expect_error(call_predict(samples, dets3(), depths = nowhere),
               "Error: can't open design depths file.", fixed = TRUE)
  prediction <- tempfile()
  expect_error(call_predict(nowhere, dets3(), prediction = prediction),
               "Error: can't open file of parameters.", fixed = TRUE)
  expect_identical(readLines(prediction), character(0))
})

test_that("counts out of range are refused", {
  samples <- write_lines_file(rep(good_line(), 2))
  cases <- list(
    list(args = list(records = 0), message = "recordCount must be at least 1, not 0"),
    list(args = list(records = -3), message = "recordCount must be at least 1, not -3"),
    list(args = list(n = 0), message = "determinationCount must be at least 1, not 0"),
    list(args = list(m = -1), message = "designDepthCount must be 0 or more, not -1"))
  for (case in cases) {
    expect_error(do.call(call_predict, c(list(samples, dets3()), case$args)),
                 case$message, fixed = TRUE)
  }
})

test_that("a short or malformed sample file names the record and field", {
  cases <- list(
    list(lines = rep(good_line(), 3), records = 5,
         message = "record 4, age 1 is missing: the sample file holds 3 records, 5 were requested"),
    list(lines = c(good_line(), sub("[^ ]+ $", "", good_line())), records = 2,
         message = "record 2, accumulation dispersion is missing"),
    list(lines = c(good_line(), with_field(5, "abc")), records = 2,
         message = "record 2 (line 2), kind-1 outlier indicator 2 \"abc\" is not a number"),
    list(lines = c(good_line(), with_field(12, "0.5")), records = 2,
         message = "record 2 (line 2), kind-2 outlier indicator 3 \"0.5\" is not a number"),
    list(lines = c(good_line(), with_field(12, "99999999999")), records = 2,
         message = "record 2 (line 2), kind-2 outlier indicator 3 \"99999999999\" is not a 32-bit integer"),
    list(lines = c(good_line(), with_field(8, "-")), records = 2,
         message = "record 2 (line 2), kind-1 outlier shift 2 \"-\" is not a number"),
    list(lines = c(good_line(), with_field(1, "2.0x")), records = 2,
         message = "record 2 (line 2), age 1 \"2.0x\" is not a number"),
    list(lines = c(good_line(), good_line(mean = 0)), records = 2,
         message = "record 2 (line 2), accumulation mean 0.000000 is not a positive number"),
    list(lines = c(good_line(dispersion = -1.5)), records = 1,
         message = "record 1 (line 1), accumulation dispersion -1.500000 is not a positive number"),
    list(lines = with_field(16, "NaN"), records = 1,
         message = "record 1 (line 1), accumulation mean \"NaN\" is not a finite number"))
  for (case in cases) {
    samples <- write_lines_file(case$lines)
    err <- expect_error(call_predict(samples, dets3(), records = case$records),
                        case$message, fixed = TRUE)
    expect_match(conditionMessage(err), paste0("sample file \"", samples, "\""),
                 fixed = TRUE)
  }
})

test_that("a design depths file with too few or malformed depths is refused", {
  samples <- write_lines_file(rep(good_line(), 2))
  short <- write_lines_file(c("0", "30", "100"))
  expect_error(call_predict(samples, dets3(), depths = short, m = 4),
               sprintf("design depths file \"%s\": depth 4 is missing: the file holds 3 design depths, 4 were requested", short),
               fixed = TRUE)
  bad <- write_lines_file(c("0", "30cm", "100"))
  expect_error(call_predict(samples, dets3(), depths = bad),
               "depth 2 (line 2) \"30cm\" is not a number", fixed = TRUE)
})

test_that("dated depths must run downwards and stay within 10 km", {
  samples <- write_lines_file(rep(good_line(), 2))
  dets <- dets3(c(10, 50, 40))
  expect_error(call_predict(samples, dets),
               sprintf("determinations file \"%s\": row 3 (T-003), depth 40 cm is shallower than row 2 (T-002) at 50 cm", dets),
               fixed = TRUE)
  expect_error(call_predict(samples, dets3(c(10, 50, 2e6))),
               "row 3 (T-003), depth 2e+06 cm lies beyond the supported range of -1000000 to 1000000 cm",
               fixed = TRUE)
  expect_error(call_predict(samples, dets3(c(-1000001, 50, 90))),
               "row 1 (T-001), depth -1e+06 cm lies beyond", fixed = TRUE)
  out <- tempfile()
  call_predict(samples, dets3(c(-1e6, 0, 1e6)), prediction = out)
  expect_length(readLines(out), 2)
})

test_that("a Poisson count beyond 32 bits is an error naming record and interval", {
  # Dispersion 1e-6 with mean 1e6: about 8e10 events per metre.
  samples <- write_lines_file(c(good_line(),
                                good_line(mean = 1e6, dispersion = 1e-6)))
  prediction <- tempfile()
  expect_error(call_predict(samples, dets3(), prediction = prediction),
               "record 2, interval 1 (dated depths 1 and 2): the number of accumulation events",
               fixed = TRUE)
  expect_length(readLines(prediction), 1)
})

test_that("run_predict checks its arguments before calling the core", {
  samples <- write_lines_file(rep(good_line(), 2))
  depths <- write_lines_file(c("0", "30"))
  args <- list(sample_file = samples, determinations_file = dets3(),
               prediction_file = tempfile(), n = 3,
               design_depths_file = depths, m = 2, records = 2,
               minimum_age = 0, outlier_file = tempfile())
  cases <- list(
    list(change = list(records = 0), message = "`records` must be at least 1"),
    list(change = list(n = 0), message = "`n` must be at least 1"),
    list(change = list(m = 1.5), message = "`m` must be a single whole number"),
    list(change = list(minimum_age = NA_real_), message = "`minimum_age` must be a single finite number"),
    list(change = list(sample_file = tempfile()), message = "`sample_file` must be an existing file"),
    list(change = list(outlier_file = file.path(tempfile(), "x")),
         message = "`outlier_file` must be a file in an existing folder"))
  for (case in cases) {
    expect_error(do.call(run_predict, utils::modifyList(args, case$change)),
                 case$message, fixed = TRUE)
  }
  expect_identical(do.call(run_predict, c(args, quiet = TRUE)),
                   args$prediction_file)
})
