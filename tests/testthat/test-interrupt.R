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

test_that("an interrupt stops the fits of both samplers, predict() and calibrate_dates() cleanly", {
  skip_if_not_installed("callr")
  skip_on_cran()
  core <- simulate_core(30, seed = 1)
  # predict() walks every record of a small fit a kilometre below its
  # deepest date: a long run.
  fit <- fit_chronology(simulate_core(4, seed = 1), iterations = 2200,
                        burn_in = 200, thinning = 1, seed = 1, chains = 1,
                        sampler = "classic")
  cases <- list(
    adaptive = list(function(core) {
      fit_chronology(core, iterations = 1e6, chains = 1)
    }, list(core = core)),
    "adaptive, four chains" = list(function(core) {
      fit_chronology(core, iterations = 1e6)
    }, list(core = core)),
    classic = list(function(core) {
      fit_chronology(core, iterations = 1e7, sampler = "classic", chains = 1)
    }, list(core = core)),
    predict = list(function(fit) {
      predict(fit, depths = c(0, 1, 2, 3, 1e5))
    }, list(fit = fit)),
    calibrate_dates = list(function() {
      calibrate_dates(rep(2450, 200), 30)
    }, list()))
  for (name in names(cases)) {
    res <- interrupt_in_child(cases[[name]][[1]], cases[[name]][[2]],
                              after = 1.5)
    expect_stopped_cleanly(res, label = name)
  }
})

test_that("a run killed with kill -9 leaves the user's files as they were, or whole", {
  skip_if_not_installed("callr")
  skip_on_cran()
  folder <- withr::local_tempdir()
  samples <- file.path(folder, "samples.txt")
  writeLines("an earlier run", samples)
  curve <- normalizePath(fixture("curve_intcal20_26k.txt"))
  dets <- normalizePath(fixture("core_n8.txt"))
  kill_in_child(function(curve, dets, samples) {
    run_sedalith(curve, dets, samples, 8, 1e7, 100, 1e6, 10, quiet = TRUE)
  }, list(curve = curve, dets = dets, samples = samples), after = 2)
  expect_identical(readLines(samples), "an earlier run")
  # What the killed run wrote is under a name no run reads, beside it.
  left <- setdiff(list.files(folder, all.files = TRUE, no.. = TRUE),
                  "samples.txt")
  expect_length(left, 1)
  expect_match(left, "^\\.samples\\.txt\\.[0-9]+-[0-9a-f]+\\.partial$")
  # The next run writes its file whole.
  withr::with_seed(1, run_sedalith(curve, dets, samples, 8, 500, 100, 100, 10,
                                   quiet = TRUE))
  expect_length(read_records(samples, 8)$lines, 39)

  # A curve file written again and again until the kill is always whole.
  path <- file.path(folder, "curve.txt")
  kill_in_child(function(path) {
    values <- curve_values("intcal20")
    repeat prepare_curve(values, path)
  }, list(path = path), after = 2)
  expect_identical(length(readLines(path)), 26006L)
  expect_identical(unlist(read_curve_file(path)),
                   unlist(read_curve_file(curve)))
})

test_that("an interrupt stops the adaptive sampler promptly and leaves the generator usable", {
  skip_if_not_installed("callr")
  res <- interrupt_in_child(function() {
    options(sedalith.check = FALSE)
    core <- sedalith::simulate_core(40, seed = 3)
    sedalith::fit_chronology(core, iterations = 1e7, burn_in = 1000,
                             thinning = 100, chains = 1, seed = 1)
  }, after = 2)
  expect_stopped_cleanly(res)
})
