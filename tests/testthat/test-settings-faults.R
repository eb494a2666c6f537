# Session settings that must not change results, and temporary folders
# that cannot be written.

# Everything the settings below must leave alone: fits of both samplers,
# predictions, calibrations, combinations, simulations, and the names of
# the columns that summaries and print methods build.
settings_run <- function() {
  # Decimals everywhere a number is written for the core.
  core <- simulate_core(4, depth = c(2.5, 10, 17.75, 25),
                        error = c(30.5, 35, 40.25, 45), seed = 3)
  core$age <- core$age + 0.25
  core$thickness <- c(0.5, 1, 1.5, 1)
  fit <- fit_chronology(core, iterations = 700, burn_in = 200, thinning = 5,
                        seed = 2, outlier_prior = c(0.075, 0.0015))
  classic <- fit_chronology(core, iterations = 700, burn_in = 100,
                            thinning = 5, seed = 2, sampler = "classic",
                            chains = 1, outlier_prior = c(0.075, 0.0015))
  calibration <- calibrate_dates(core$age[1:2], core$error[1:2], seed = 1)
  prediction <- predict(fit, depths = c(0, 1e-4, 10, 20.5), seed = 3,
                        minimum_age = -1000,
                        prob = 0.6827)
  groups <- data.frame(id = c("x1", "x2", "x3", "x4"), age = c(1000, 1010, 2000, 2030),
                       error = c(30, 35.5, 40, 45), core = c("b", "B", "a", "A"))
  list(fit = fit, classic = classic,
       ages = prediction$ages, summary = prediction$summary,
       default_depths = colnames(predict(classic, seed = 1,
                                         minimum_age = -1000)$ages),
       calibration = calibration,
       intervals = summary(calibration, prob = 0.683),
       combined = combine_dates(groups, by = "core"),
       simulated = simulate_core(3, depth = c(0.5, 1.25, 2), error = 20.5,
                                 seed = 4),
       names = list(summary(fit), attr(summary(fit), "parameters"),
                    names(as.data.frame(prediction$summary)),
                    dimnames(sedalith:::chronology_draws(fit))$variable))
}

test_that("OutDec, scipen and digits change nothing that is computed or how it is named", {
  reference <- settings_run()
  expect_true(all(c("lower", "upper") %in% names(reference$intervals)))
  expect_identical(attr(reference$intervals, "prob"), 0.683)
  expect_identical(colnames(reference$ages), c("0", "1e-04", "10", "20.5"))
  expect_identical(names(reference$summary),
                   c("depth", "median", "mean", "lower", "upper"))
  expect_identical(reference$combined$core, c("A", "B", "a", "b"))
  settings <- list(list(OutDec = ","), list(scipen = 100), list(scipen = -100),
                   list(digits = 3), list(digits = 15),
                   list(OutDec = ",", scipen = -100, digits = 1))
  for (setting in settings) {
    expect_identical(withr::with_options(setting, settings_run()), reference,
                     label = paste(names(setting), unlist(setting), collapse = ", "))
  }
})

test_that("a comma-decimal LC_NUMERIC and another LC_COLLATE change nothing", {
  skip_on_cran()
  locale <- comma_locale()
  skip_if(is.null(locale), "no locale with a decimal comma here")
  runs <- rscript_under("true", function(name, run, dets, curve) {
    files <- function() {
      # The core's own readers and writers, through .C: decimals in the
      # determinations, the curve, the samples and the outlier shares.
      out <- tempfile()
      set.seed(1)
      run_sedalith(curve, dets, out, 3, 300, 100, 100, 10, quiet = TRUE)
      depths <- tempfile()
      writeLines(c("0", "12.5", "40"), depths)
      ages <- tempfile()
      outliers <- tempfile()
      run_predict(out, dets, ages, 3, depths, 3, 19, -0.07, outliers,
                  quiet = TRUE)
      lapply(c(out, ages, outliers), readLines)
    }
    before <- list(run(), files())
    invisible(suppressWarnings(Sys.setlocale("LC_NUMERIC", name)))
    invisible(Sys.setlocale("LC_COLLATE", name))
    set <- c(Sys.localeconv()[["decimal_point"]],
             paste(sort(c("b", "B", "a", "A")), collapse = ""))
    after <- list(run(), files())
    list(before = before, after = after, set = set,
         sprintf = sprintf("%.1f", 2.5))
  }, list(name = locale$name, run = settings_run,
          dets = normalizePath(fixture("core_n3.txt")),
          curve = normalizePath(fixture("curve_intcal20_26k.txt"))),
  env = locale$env)
  expect_null(runs$died)
  # The child did run under the locale: a comma, and another collation.
  expect_identical(runs$set[1], ",")
  expect_false(identical(runs$set[2], "ABab"))
  expect_identical(runs$sprintf, "2,5")
  expect_identical(runs$after, runs$before)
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
  messages <- callr::r(function(make_read_only) {
    library(sedalith)
    core <- simulate_core(4, seed = 1)
    fit <- fit_chronology(core, iterations = 500, burn_in = 200, thinning = 5,
                          seed = 1)
    curve_file("intcal20")
    # Permissions do not bind root: a read-only mount of the folder does.
    undo <- make_read_only(tempdir())
    if (is.null(undo)) return(NULL)
    on.exit(undo())
    error <- function(expr) tryCatch({
      expr
      "no error"
    }, error = conditionMessage)
    list(
      tempdir = tempdir(),
      curve = error(curve_file("shcal20")),
      calibrate = error(calibrate_dates(2450, 35, curve = "marine20")),
      fit = error(fit_chronology(core, iterations = 500, burn_in = 200,
                                 thinning = 5, sampler = "classic",
                                 chains = 1)),
      # The default sampler and predict() write no file.
      adaptive = class(fit_chronology(core, iterations = 500, burn_in = 200,
                                      thinning = 5)),
      predict = colnames(predict(fit, depths = c(0, 10))$ages),
      calibrate_prepared = error(calibrate_dates(2450, 35)),
      fits = tryCatch(fit_chronologies(list(a = core), iterations = 500,
                                       burn_in = 200, thinning = 5,
                                       sampler = "classic", chains = 1),
                      warning = conditionMessage, error = conditionMessage),
      simulate = nrow(simulate_core(3, seed = 2)),
      still = tempdir())
  }, args = list(make_read_only = local({
    f <- make_read_only
    environment(f) <- globalenv()
    f
  })))
  skip_if(is.null(messages), "the temporary folder stays writable for this user")
  reason <- "(Permission denied|Read-only file system)"
  curve <- function(name) {
    paste0("^Could not write the ", name, " curve file \"",
           file.path(messages$tempdir, sprintf("sedalith-%s_26k.txt", name)),
           "\": ", reason, "\\.$")
  }
  expect_match(messages$curve, curve("shcal20"))
  expect_match(messages$calibrate, curve("marine20"))
  folder <- function(what) {
    paste0("^Could not create the temporary folder \"",
           file.path(messages$tempdir, paste0("sedalith-", what, "-[0-9]+-")),
           "[0-9a-f]+\": ", reason, "\\. .*make it writable")
  }
  expect_match(messages$fit, folder("fit"))
  expect_identical(messages$adaptive, "sedalith_fit")
  expect_identical(messages$predict, c("0", "10"))
  expect_match(messages$calibrate_prepared, folder("calibrate"))
  expect_match(messages$fits, paste0("a: Could not create the temporary folder .*: ", reason))
  expect_identical(messages$simulate, 3L)  # nothing to write
  expect_identical(messages$still, messages$tempdir)
})

# The inputs of long_runs() in `folder`: 2000 sample records of the
# eight dates of core_n8 and 200 design depths, with the fixtures.
long_run_inputs <- function(folder) {
  samples <- file.path(folder, "samples.txt")
  writeLines(rep(paste0(paste(c(sprintf("%.6f", seq(1, 8) / 2), rep("0", 8),
                                rep("0.000000", 8), rep("0", 8),
                                rep("0.000000", 8), "5.000000", "2.000000"),
                              collapse = " "), " "), 2000), samples)
  depths <- file.path(folder, "depths.txt")
  writeLines(as.character(seq(0, 199)), depths)
  list(curve = normalizePath(fixture("curve_intcal20_26k.txt")),
       dets = normalizePath(fixture("core_n8.txt")),
       samples = samples, depths = depths)
}

# The three low-level runs on `inputs`, each long enough to write far more
# than the faults below allow; `out` is the file each writes.
long_runs <- function(inputs) {
  list(
    calibrate = list(what = "calibration output file", run = function(out) {
      run_calibrate(inputs$curve, inputs$dets, out, 8)
    }),
    sedalith = list(what = "sample file", run = function(out) {
      run_sedalith(inputs$curve, inputs$dets, out, 8, 1e6, -1, 1e5, 1)
    }),
    predict = list(what = "prediction file", run = function(out) {
      run_predict(inputs$samples, inputs$dets, out, 8, inputs$depths, 200,
                  2000, -0.07, paste0(out, ".outliers"))
    }))
}

# Runs each of long_runs() to a file in `folder`: the error, the progress
# lines the run printed before it, and the files left in `folder`.
run_to_fault <- function(runs, folder) {
  dir.create(folder, showWarnings = FALSE)
  lapply(runs, function(case) {
    out <- file.path(folder, "out.txt")
    error <- NULL
    console <- utils::capture.output(
      error <- tryCatch({
        case$run(out)
        "no error"
      }, error = conditionMessage))
    list(error = error, out = out, what = case$what,
         progress = sum(grepl("^[0-9]+ $", console)),
         completed = any(grepl("Completed", console)),
         left = list.files(folder, all.files = TRUE, no.. = TRUE))
  })
}

# Each run stopped at its first failing writes with the file, the reason,
# well before its end (a full run prints 9, 9 and 20 progress lines), and
# left nothing in the folder.
expect_stopped_at_fault <- function(results, reason) {
  for (name in names(results)) {
    r <- results[[name]]
    expect_identical(r$error, sprintf("Error: can't write %s \"%s\": %s.",
                                      r$what, r$out, reason), label = name)
    expect_lte(r$progress, 1, label = name)
    expect_false(r$completed, label = name)
    expect_identical(r$left, character(0), label = name)
  }
}

test_that("a full disk stops each run soon, naming the file, with nothing left behind", {
  skip_on_cran()
  disk <- local_small_disk("64k")
  inputs <- long_run_inputs(withr::local_tempdir())
  expect_stopped_at_fault(run_to_fault(long_runs(inputs), disk),
                          "No space left on device")
  # Runs with the temporary folder on that disk: the classic sampler's
  # files and the prepared curve fail by name; the default sampler and
  # predict() need no file.
  child <- rscript_under("true", function(curve, error_of) {
    core <- simulate_core(6, seed = 1)
    fit <- fit_chronology(core, iterations = 500, burn_in = 200,
                          thinning = 5, seed = 1)
    ages <- predict(fit, seed = 1)$ages
    result <- list(
      tempdir = tempdir(),
      fit = error_of(fit_chronology(core, curve = curve, iterations = 1e6,
                                    burn_in = 100, thinning = 1,
                                    sampler = "classic", chains = 1)),
      curve = error_of(curve_file("intcal20")),
      adaptive = c(ncol(ages), all(is.finite(ages))))
    # A disk already full: a small file fails only as it is closed.
    fill <- file.path(tempdir(), paste0("fill", 1:64))
    for (path in fill) {
      tryCatch(writeLines(strrep("x", 4000), path), error = function(e) NULL,
               warning = function(w) NULL)
    }
    result$small <- error_of(calibrate_dates(2450, 35, curve = curve))
    unlink(fill)
    result$left <- list.files(tempdir(), all.files = TRUE, no.. = TRUE,
                              recursive = TRUE)
    result
  }, list(curve = normalizePath(fixture("curve_intcal20_26k.txt")),
          error_of = error_of),
  env = c(TMPDIR = disk))
  expect_null(child$died)
  expect_match(child$fit, paste0(
    "^Error: can't write sample file \"", child$tempdir,
    "/sedalith-fit-[0-9]+-[0-9a-f]+/samples.txt\": No space left on device\\.$"))
  expect_match(child$curve, paste0(
    "^Could not write the intcal20 curve file \"", child$tempdir,
    "/sedalith-intcal20_26k.txt\": No space left on device\\.$"))
  expect_equal(child$adaptive, c(31, 1))
  expect_match(child$small, paste0(
    "^Could not write the determinations file \"", child$tempdir,
    "/sedalith-calibrate-[0-9]+-[0-9a-f]+/determinations.txt\": No space left on device\\.$"))
  expect_identical(child$left, character(0))
})

test_that("a file-size limit is an error of the write, not the end of the session", {
  skip_on_cran()
  skip_on_os("windows")
  folder <- withr::local_tempdir()
  inputs <- long_run_inputs(folder)
  # The compiled runs meet the limit as a write error by themselves ...
  core <- rscript_under("ulimit -f 64", function(inputs, folder, long_runs,
                                                 run_to_fault) {
    run_to_fault(long_runs(inputs), folder)
  }, list(inputs = inputs, folder = file.path(folder, "out"),
          long_runs = long_runs, run_to_fault = run_to_fault))
  expect_null(core$died)
  expect_stopped_at_fault(core, "File too large")
  # ... and R's own writes do where the signal is ignored, as batch
  # systems that set such limits usually arrange.
  r <- rscript_under("trap '' XFSZ; ulimit -f 64", function(folder, error_of) {
    dir.create(folder)
    path <- file.path(folder, "curve.txt")
    list(path = path, prepare = error_of(prepare_curve(curve_values("intcal20"), path)),
         left = list.files(folder, all.files = TRUE, no.. = TRUE))
  }, list(folder = file.path(folder, "r"), error_of = error_of))
  expect_null(r$died)
  expect_identical(r$prepare, sprintf("Could not write the curve file \"%s\": File too large.",
                                      r$path))
  expect_identical(r$left, character(0))
})

test_that("a run folder removed during a run stops the run soon, naming the file", {
  skip_on_cran()
  skip_on_os("windows")
  session <- sedalith_session()
  folder <- session$run(function() tempdir())
  # A run of several minutes, were it to go to the end.
  session$call(function(curve) {
    tryCatch({
      fit_chronology(simulate_core(8, seed = 1), curve = curve,
                     iterations = 1e7, burn_in = 100, thinning = 10,
                     sampler = "classic", chains = 1)
      "no error"
    }, error = conditionMessage)
  }, list(curve = normalizePath(fixture("curve_intcal20_26k.txt"))))
  run <- character()
  for (i in 1:200) {
    run <- list.files(folder, pattern = "^sedalith-fit-", full.names = TRUE)
    # The samples go to a temporary name until the run ends.
    if (length(run) && length(list.files(run, pattern = "partial$",
                                         all.files = TRUE))) break
    Sys.sleep(0.05)
  }
  expect_length(run, 1)
  unlink(run, recursive = TRUE)
  expect_identical(session$poll_process(60000), "ready")
  error <- session$read()$result
  expect_identical(error, sprintf(paste0(
    "Error: can't write sample file \"%s\": the file is gone (No such file ",
    "or directory); was its folder removed during the run?"),
    file.path(run, "samples.txt")))
  # The session goes on, and makes its folders anew.
  fit <- session$run(function() {
    fit_chronology(simulate_core(4, seed = 1), iterations = 300, burn_in = 100,
                   thinning = 5, sampler = "classic", chains = 1)
  })
  expect_s3_class(fit, "sedalith_fit")
})

test_that("the low-level runs write their files whole or not at all", {
  folder <- withr::local_tempdir()
  curve <- fixture("curve_intcal20_26k.txt")
  dets <- fixture("core_n3.txt")
  depths <- file.path(folder, "depths.txt")
  writeLines(c("0", "30", "60"), depths)
  # On success the files are those that the core writes to the path itself.
  direct <- file.path(folder, "direct")
  dir.create(direct)
  withr::with_seed(5, utils::capture.output(sedalith_c(dets, file.path(direct, "samples"), 3, 500, 100, 100, 10)))
  withr::with_seed(6, utils::capture.output(call_entry("predict", list(
    samples = file.path(direct, "samples"), dets = dets,
    prediction = file.path(direct, "ages"), n = 3L, depths = depths, m = 3L,
    records = 39L, minimum_age = -0.07, outliers = file.path(direct, "outliers")))))
  samples <- file.path(folder, "samples")
  ages <- file.path(folder, "ages")
  outliers <- file.path(folder, "outliers")
  withr::with_seed(5, run_sedalith(curve, dets, samples, 3, 500, 100, 100, 10, quiet = TRUE))
  withr::with_seed(6, run_predict(samples, dets, ages, 3, depths, 3, 39, -0.07,
                                  outliers, quiet = TRUE))
  for (name in c("samples", "ages", "outliers")) {
    expect_identical(file_md5(file.path(folder, name)),
                     file_md5(file.path(direct, name)), label = name)
  }
  # A run that fails halfway leaves the earlier files as they were.
  before <- lapply(c(ages, outliers), file_md5)
  broken <- file.path(folder, "broken")
  lines <- readLines(samples)
  writeLines(c(lines[1:20], sub("^[^ ]+", "x", lines[21]), lines[22:39]), broken)
  expect_error(run_predict(broken, dets, ages, 3, depths, 3, 39, -0.07,
                           outliers, quiet = TRUE),
               "sample file .*record 21 \\(line 21\\), age 1 \"x\" is not a number")
  expect_identical(lapply(c(ages, outliers), file_md5), before)
  expect_setequal(list.files(folder, all.files = TRUE, no.. = TRUE),
                  c("depths.txt", "direct", "samples", "ages", "outliers",
                    "broken"))
})

test_that("a file the user may not write is not replaced by a low-level run", {
  skip_on_os("windows")
  folder <- withr::local_tempdir()
  out <- file.path(folder, "out.txt")
  writeLines("kept", out)
  Sys.chmod(out, "0444")
  skip_if(file.access(out, 2) == 0, "permissions do not bind this user")
  expect_error(run_calibrate(fixture("curve_intcal20_26k.txt"),
                             fixture("core_n3.txt"), out, 3, quiet = TRUE),
               sprintf("Could not write \"%s\": Permission denied.", out),
               fixed = TRUE)
  expect_identical(readLines(out), "kept")
})
