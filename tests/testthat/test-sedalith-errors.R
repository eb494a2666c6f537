# Inputs the sampler cannot run on are refused before the sample file
# exists, with an error naming the argument or determination.

test_that("bad counts are refused before any file is read", {
  cases <- list(
    list(n = 1, report = 1, thin = 1, msg = "determinationCount must be at least 2.*not 1"),
    list(n = 0, report = 1, thin = 1, msg = "determinationCount must be at least 2.*not 0"),
    list(n = 2, report = 0, thin = 1, msg = "reportInterval must be at least 1, not 0"),
    list(n = 2, report = -3, thin = 1, msg = "reportInterval must be at least 1, not -3"),
    list(n = 2, report = 1, thin = 0, msg = "thinning must be at least 1, not 0"),
    list(n = 2, report = 1, thin = -1, msg = "thinning must be at least 1, not -1"))
  out <- withr::local_tempfile()
  for (cs in cases) {
    # Missing input files: the counts are checked first, so no file message.
    console <- utils::capture.output(expect_error(
      sedalith_c("no/such/dets", out, cs$n, 10, 0, cs$report, cs$thin,
                 curve = "no/such/curve"), cs$msg))
    expect_identical(console, character())
    expect_false(file.exists(out))
  }
})

test_that("bad determinations are refused and name the determination", {
  base <- list(age = c(2000, 2500, 3000), error = c(40, 40, 40),
               depth = c(10, 20, 30), prior1 = 0.05, prior2 = 0.001)
  with_field <- function(field, value) {
    b <- base
    b[[field]] <- value
    b
  }
  cases <- list(
    list(with_field("depth", c(10, 20, 20)), "determination 3 \\(T-003\\).*depth.*increase strictly"),
    list(with_field("depth", c(10, 5, 30)), "determination 2 \\(T-002\\).*depth.*increase strictly"),
    list(with_field("error", c(40, 0, 40)), "determination 2 \\(T-002\\).*radiocarbon error.*greater than 0"),
    list(with_field("error", c(-1, 40, 40)), "determination 1 \\(T-001\\).*radiocarbon error.*greater than 0"),
    list(with_field("prior1", c(0.05, 0.05, 0)), "determination 3 \\(T-003\\).*outlier kind 1.*strictly between 0 and 1"),
    list(with_field("prior1", c(1, 0.05, 0.05)), "determination 1 \\(T-001\\).*outlier kind 1.*strictly between 0 and 1"),
    list(with_field("prior2", c(0.001, 1.5, 0.001)), "determination 2 \\(T-002\\).*outlier kind 2.*strictly between 0 and 1"),
    list(with_field("age", c(-20, 2500, 3000)), "determination 1 \\(T-001\\).*-20 years.*outside the allowed 0 to 26000"),
    list(with_field("age", c(2000, 2500, 26001)), "determination 3 \\(T-003\\).*26001 years.*outside the allowed 0 to 26000"))
  out <- withr::local_tempfile()
  for (cs in cases) {
    b <- cs[[1]]
    dets <- write_determinations(b$age, b$error, depth = b$depth,
                                 prior1 = b$prior1, prior2 = b$prior2)
    utils::capture.output(expect_error(sedalith_c(dets, out, 3, 10, 0, 1, 1),
                                       cs[[2]]))
    expect_false(file.exists(out))
  }
  # The limits themselves are allowed: ages of 0 and 26000 years.
  dets <- write_determinations(c(0, 26000), c(40, 40))
  withr::local_seed(3)
  capture_console(sedalith_c(dets, out, 2, 50, -1, 10, 1))
  r <- read_records(out, 2)
  expect_true(all(r$ages[, 1] >= 0 & r$ages[, 2] <= 26))
})

test_that("a sample file that cannot be created is an error before any iteration", {
  dets <- write_determinations(c(2000, 3000), c(40, 40))
  withr::local_seed(1)
  seed <- .Random.seed
  console <- utils::capture.output(expect_error(
    sedalith_c(dets, file.path(tempdir(), "no", "such", "dir", "s.txt"),
               2, 10, -1, 1, 1),
    "Error: can't open sample file."))
  expect_false(any(grepl("Total number of iterations", console)))
  expect_identical(.Random.seed, seed)
})

test_that("the session goes on after each refusal", {
  dets <- write_determinations(c(2000, 3000), c(40, 40))
  out <- withr::local_tempfile()
  utils::capture.output(expect_error(sedalith_c(dets, out, 2, 10, 0, 0, 1)))
  withr::local_seed(8)
  capture_console(sedalith_c(dets, out, 2, 20, -1, 5, 1))
  expect_length(readLines(out), 20)
})

test_that("a core with two equal radiocarbon ages runs to a valid chain", {
  dets <- write_determinations(c(2000, 2450, 2450, 3000), c(40, 40, 40, 40),
                               depth = c(10, 30, 50, 70))
  out <- withr::local_tempfile()
  withr::local_seed(6)
  capture_console(sedalith_c(dets, out, 4, 3000, -1, 1000, 10))
  r <- read_records(out, 4)
  expect_equal(nrow(r$ages), 300)
  expect_identical(r$ages[1, ], c(2, 2.45, 2.45, 3))
  expect_true(all(is.finite(r$ages)))
  expect_true(all(apply(r$ages, 1, function(a) all(diff(a) >= 0))))
  # The sampler leaves the zero age difference at once and keeps moving.
  later <- r$ages[-1, ]
  expect_true(all(later[, 3] > later[, 2]))
  expect_gt(length(unique(later[, 2])), 30)
  expect_true(all(is.finite(r$mean) & r$mean > 0))
  expect_true(all(is.finite(r$dispersion) & r$dispersion > 0))
})
