test_that("sedalith reproduces the reference runs byte for byte", {
  cases <- list(
    list(core = "core_n3.txt", name = "sedalith_n3", seed = 2,
         args = c(3, 2000, -1, 500, 1)),
    list(core = "core_n8.txt", name = "sedalith_n8", seed = 3,
         args = c(8, 3000, 1000, 1000, 10)))
  for (case in cases) {
    out <- withr::local_tempfile()
    withr::local_seed(case$seed)
    a <- case$args
    console <- capture_console(run_sedalith(
      fixture("curve_intcal20_26k.txt"), fixture(case$core), out,
      a[1], a[2], a[3], a[4], a[5]))
    expect_identical(console,
                     readLines(fixture(paste0(case$name, "_console.txt"))))
    expect_same_bytes(file_md5(out),
                      golden_md5(paste0(case$name, "_samples.txt")))
  }
})

test_that("the first record with burnIn -1 and thinning 1 is the starting state", {
  # Radiocarbon ages in reverse depth order: the sorted ages start the chain.
  dets <- write_determinations(c(3000, 2000), c(40, 40), depth = c(10, 50))
  out <- withr::local_tempfile()
  withr::local_seed(11)
  capture_console(sedalith_c(dets, out, 2, 3, -1, 1, 1))
  first <- readLines(out)[1]
  expect_identical(first, paste0(
    "2.000000 3.000000 0 0 0.000000 0.000000 0 0 0.000000 0.000000 ",
    "5.000000 2.000000 "))
  expect_length(readLines(out), 3)
  # Every line is 5n + 2 fields, each followed by exactly one space.
  for (line in readLines(out)) {
    expect_match(line, "^([-0-9.]+ ){12}$")
  }
})

test_that("records are written at multiples of thinning above the burn-in", {
  dets <- write_determinations(c(2000, 2600, 3100), c(40, 40, 40))
  cases <- data.frame(iterations = c(1000, 100, 50, 10, 0, 7),
                      burn_in = c(200, 10, -5, 9, -1, 6),
                      thinning = c(100, 10, 7, 1, 1, 1),
                      records = c(7, 8, 8, 0, 0, 0))
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    out <- withr::local_tempfile()
    withr::local_seed(r)
    capture_console(sedalith_c(dets, out, 3, cs$iterations, cs$burn_in,
                               max(1, cs$iterations), cs$thinning))
    expect_true(file.exists(out))
    expect_length(readLines(out), cs$records)
  }
})

test_that("the record of k shows the state after k iterations", {
  # Records 0..19 of a run equal the first records of a longer run with the
  # same seed: each is written before iteration k draws anything.
  dets <- write_determinations(c(2000, 2600, 3100), c(40, 40, 40))
  short <- withr::local_tempfile()
  long <- withr::local_tempfile()
  withr::with_seed(5, capture_console(sedalith_c(dets, short, 3, 20, -1, 10, 1)))
  withr::with_seed(5, capture_console(sedalith_c(dets, long, 3, 60, -1, 10, 1)))
  expect_identical(readLines(short), readLines(long)[1:20])
})

test_that("zero iterations create an empty file, print the frame and draw nothing", {
  dets <- write_determinations(c(2000, 3000), c(40, 40))
  out <- withr::local_tempfile()
  writeLines("stale content", out)
  withr::local_seed(9)
  seed <- .Random.seed
  console <- capture_console(sedalith_c(dets, out, 2, 0, -1, 1, 1))
  expect_identical(.Random.seed, seed)
  expect_identical(readLines(out), character())
  expect_identical(file.size(out), 0)
  expect_identical(console, c(
    "Big calibration file opened successfully.",
    "Determinations file opened successfully.",
    "Determinations read successfully.",
    "Total number of iterations required: 0 ", "Burn in: -1 ",
    "Completed!", "Elapsed time in sec: <time>",
    "Elapsed time in minutes: <time>", "Elapsed time in hours: <time>"))
})

test_that("progress lines and the estimate come in their places", {
  dets <- write_determinations(c(2000, 3000), c(40, 40))
  out <- withr::local_tempfile()
  withr::local_seed(4)
  console <- capture_console(sedalith_c(dets, out, 2, 5000, 4999, 1000, 1))
  expect_identical(console, c(
    "Big calibration file opened successfully.",
    "Determinations file opened successfully.",
    "Determinations read successfully.",
    "Total number of iterations required: 5000 ", "Burn in: 4999 ",
    "1000 ", "Estimated time to finish is <time>", "Iterations so far ... ",
    "2000 ", "3000 ", "4000 ",
    "Completed!", "Elapsed time in sec: <time>",
    "Elapsed time in minutes: <time>", "Elapsed time in hours: <time>"))
  # The estimate is printed with the minutes and the seconds figures.
  raw <- utils::capture.output(sedalith_c(dets, out, 2, 3, 5, 2, 1))
  expect_match(grep("^Estimated", raw, value = TRUE),
               "^Estimated time to finish is +[0-9]+\\.[0-9]{2} minutes or +[0-9]+\\.[0-9]{2} seconds $")
})

test_that("the chain keeps its ages ordered, inside 0 to 26, and its parameters positive", {
  out <- withr::local_tempfile()
  withr::local_seed(21)
  capture_console(sedalith_c(fixture("core_n8.txt"), out, 8, 2000, -1, 1000, 5))
  r <- read_records(out, 8)
  expect_true(all(is.finite(r$ages)))
  expect_true(all(r$ages >= 0 & r$ages <= 26))
  expect_true(all(apply(r$ages, 1, function(a) all(diff(a) >= 0))))
  expect_true(all(r$J1 %in% 0:1) && all(r$J2 %in% 0:1))
  expect_true(all(r$mean > 0 & r$dispersion > 0))
  # The chain moves: later records differ from the starting state.
  expect_gt(length(unique(r$ages[, 4])), 50)
})

test_that("run_sedalith returns the path of the sample file", {
  dets <- write_determinations(c(2000, 3000), c(40, 40))
  out <- withr::local_tempfile()
  curve <- fixture("curve_intcal20_26k.txt")
  expect_identical(run_sedalith(curve, dets, out, 2, 10, -1, 5, 1, quiet = TRUE), out)
  expect_length(readLines(out), 10)
})

test_that("ages at the limits of 0 and 26000 years start a chain", {
  out <- withr::local_tempfile()
  dets <- write_determinations(c(0, 26000), c(40, 40))
  withr::local_seed(3)
  capture_console(sedalith_c(dets, out, 2, 50, -1, 10, 1))
  r <- read_records(out, 2)
  expect_true(all(r$ages[, 1] >= 0 & r$ages[, 2] <= 26))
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
