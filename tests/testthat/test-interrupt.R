skip_on_os("windows")

test_that("an interrupt stops calibrate promptly and closes its files", {
  skip_if_not_installed("callr")
  # Enough determinations for a run of several seconds.
  dets <- write_determinations(rep(c(2545, 3271, 3793), 40), 40)
  out <- withr::local_tempfile()
  res <- interrupt_in_child(function(curve, dets, out) {
    sedalith::run_calibrate(curve, dets, out, 120, quiet = TRUE)
  }, list(curve = normalizePath(fixture("curve_intcal20_26k.txt")),
          dets = dets, out = out),
  after = 1.5)
  expect_stopped_cleanly(res)
})

test_that("an interrupt stops predict promptly and closes its files", {
  skip_if_not_installed("callr")
  # Every record violates the minimum age at the first dated depth, so each
  # one draws 501 upward walks: a long run from a small sample file.
  samples <- withr::local_tempfile()
  writeLines(rep("2.000000 3.000000 0 0 0.000000 0.000000 0 0 0.000000 0.000000 5.000000 2.000000 ", 2000),
             samples)
  dets <- write_determinations(c(2000, 3000), c(30, 30), depth = c(10, 50))
  depths <- withr::local_tempfile()
  writeLines(c("10", "30", "60"), depths)
  ages <- withr::local_tempfile()
  outliers <- withr::local_tempfile()
  res <- interrupt_in_child(function(samples, dets, ages, depths, outliers) {
    sedalith::run_predict(samples, dets, ages, 2, depths, 3, 2000, 2.5,
                          outliers, quiet = TRUE)
  }, list(samples = samples, dets = dets, ages = ages, depths = depths,
          outliers = outliers), after = 1.5)
  expect_stopped_cleanly(res)
})

test_that("an interrupt stops prediction in memory promptly", {
  skip_if_not_installed("callr")
  # The records of the test above, held in memory.
  res <- interrupt_in_child(function() {
    sedalith:::prediction_simulate(
      matrix(c(2, 3), 2000, 2, byrow = TRUE), rep(5, 2000), rep(2, 2000),
      c(0.1, 0.5), c(0.1, 0.3, 0.6), 2.5)
  }, after = 1.5)
  expect_stopped_cleanly(res)
})

test_that("an interrupt stops sedalith promptly and leaves the sample file as it was", {
  skip_if_not_installed("callr")
  folder <- withr::local_tempdir()
  samples <- file.path(folder, "samples.txt")
  writeLines("an earlier run", samples)
  res <- interrupt_in_child(function(curve, dets, samples) {
    sedalith::run_sedalith(curve, dets, samples, 8, 1e7, 100, 1e6, 10,
                           quiet = TRUE)
  }, list(curve = normalizePath(fixture("curve_intcal20_26k.txt")),
          dets = normalizePath(fixture("core_n8.txt")), samples = samples),
  after = 1.5)
  expect_stopped_cleanly(res)
  # The records went to a temporary file of the run, removed on the way out.
  expect_identical(readLines(samples), "an earlier run")
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE),
                   "samples.txt")
})
