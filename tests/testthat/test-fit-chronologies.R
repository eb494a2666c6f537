# Three small simulated cores, fitted briefly.
three_cores <- function() {
  list(north = simulate_core(4, seed = 11), middle = simulate_core(5, seed = 12),
       south = simulate_core(4, seed = 13))
}

short_fits <- function(x = three_cores(), seed = 5, ...) {
  fit_chronologies(x, iterations = 700, burn_in = 200, thinning = 5,
                   seed = seed, ...)
}

samples_of <- function(fit) {
  parts <- c("ages", "outlier1", "shift1", "outlier2", "shift2",
             "accumulation_rate", "dispersion")
  lapply(stats::setNames(nm = parts), function(part) fit[[part]])
}

test_that("the fits are the same for a seed on every plan and number of workers", {
  skip_if_not_installed("parallelly")
  old <- future::plan()
  withr::defer(future::plan(old))
  run <- function() {
    list(cores = short_fits(), cores_chains = short_fits(chains = 2),
         chains = fit_chronology(simulate_core(4, seed = 14), iterations = 700,
                                 burn_in = 200, thinning = 5, seed = 3,
                                 chains = 3),
         # Chains extended block by block, each from its own end state.
         auto = fit_chronology(simulate_core(4, seed = 14), thinning = 100,
                               seed = 3, chains = 3, time_limit = Inf))
  }
  future::plan(future::sequential)
  reference <- run()
  future::plan(future::multisession, workers = 2)
  on_sessions <- run()
  one_chunk_each <- short_fits(scheduling = 1)
  one_future_each <- short_fits(scheduling = Inf)
  cl <- parallelly::makeClusterPSOCK(2L, rscript_libs = .libPaths())
  withr::defer(parallel::stopCluster(cl))
  future::plan(future::cluster, workers = cl)
  on_cluster <- run()
  others <- list(on_sessions, on_cluster)
  if (future::supportsMulticore()) {
    future::plan(future::multicore, workers = 2)
    others <- c(others, list(run()))
  }
  for (other in others) {
    for (core in names(reference$cores)) {
      expect_identical(samples_of(other$cores[[core]]),
                       samples_of(reference$cores[[core]]))
      expect_identical(other$cores_chains[[core]]$chains,
                       reference$cores_chains[[core]]$chains)
    }
    expect_identical(other$chains$chains, reference$chains$chains)
    expect_identical(samples_of(other$chains), samples_of(reference$chains))
    expect_identical(other$auto$chains, reference$auto$chains)
    expect_identical(other$auto$settings, reference$auto$settings)
  }
  expect_gt(reference$auto$settings$blocks, 1L)
  for (other in list(one_chunk_each, one_future_each)) {
    for (core in names(reference$cores)) {
      expect_identical(samples_of(other[[core]]),
                       samples_of(reference$cores[[core]]))
    }
  }
})

test_that("a seeded run is reproducible and leaves the session's random numbers alone", {
  set.seed(42)
  before <- .Random.seed
  kinds <- RNGkind()
  first <- short_fits()
  expect_identical(.Random.seed, before)
  expect_identical(RNGkind(), kinds)
  again <- short_fits()
  expect_s3_class(first, "sedalith_fits")
  expect_named(first, c("north", "middle", "south"))
  for (core in names(first)) {
    expect_s3_class(first[[core]], "sedalith_fit")
    expect_identical(samples_of(again[[core]]), samples_of(first[[core]]))
    expect_null(first[[core]]$settings$seed)
  }
  other <- short_fits(seed = 6)
  expect_false(identical(other$north$ages, first$north$ages))
  # Cores of the same dates still draw from streams of their own.
  twins <- short_fits(list(a = three_cores()$north, b = three_cores()$north))
  expect_false(identical(twins$a$ages, twins$b$ages))
  expect_identical(twins$a$dates, twins$b$dates)
  # With no seed the streams come from the session's random numbers.
  set.seed(1)
  unseeded <- short_fits(seed = NULL)
  set.seed(1)
  expect_identical(short_fits(seed = NULL)$south$ages, unseeded$south$ages)
})

test_that("the settings reach every core", {
  fits <- short_fits(curve = "shcal20", outlier_prior = c(0.1, 0.01))
  for (fit in fits) {
    expect_identical(fit$curve$name, "SHCal20")
    expect_identical(fit$settings[c("iterations", "burn_in", "thinning")],
                     list(iterations = 700L, burn_in = 200L, thinning = 5L))
    expect_identical(fit$settings$sampler, "adaptive")
    expect_identical(fit$dates$prior1, rep(0.1, nrow(fit$dates)))
  }
  chained <- short_fits(three_cores()[1], chains = 2)
  expect_length(chained$north$chains, 2L)
  # iterations = "auto" and its time limit reach them too.
  limited <- fit_chronologies(three_cores()[1], thinning = 1000, seed = 5,
                              time_limit = 0)
  expect_identical(limited$north$settings[c("iterations", "stopped")],
                   list(iterations = 10000L, stopped = "time limit"))
})

test_that("a failing core is named, kept as its error, and the others are fitted", {
  cores <- three_cores()
  cores$middle$age[2] <- -40
  cores <- c(cores, list(lonely = cores$north[1, ]))
  expect_warning(fits <- short_fits(cores),
                 "The fit of 2 of 4 cores failed:\n  middle: .*age.*\n  lonely: .*at least 2 dates")
  expect_s3_class(fits$middle, "error")
  expect_s3_class(fits$lonely, "error")
  expect_match(conditionMessage(fits$lonely), "at least 2 dates")
  expect_identical(samples_of(fits$north), samples_of(short_fits()$north))
  expect_s3_class(fits$south, "sedalith_fit")
  printed <- capture.output(print(fits))
  expect_match(printed[1], "Chronologies of 4 cores, 2 failed.", fixed = TRUE)
  expect_true(any(grepl("lonely: failed: .*at least 2 dates", printed)))
})

test_that("one table with a column of core names is split by core", {
  cores <- three_cores()
  table <- do.call(rbind, Map(function(name, d) cbind(Site = name, d),
                              names(cores), cores))
  rownames(table) <- NULL
  fits <- short_fits(table, core = "site")
  expect_named(fits, names(cores))
  listed <- short_fits()
  for (core in names(cores)) {
    expect_identical(fits[[core]]$dates, listed[[core]]$dates)
    expect_identical(samples_of(fits[[core]]), samples_of(listed[[core]]))
  }
  expect_error(short_fits(table), "no column `core`")
})

test_that("wrong cores and settings are refused with a reason", {
  cores <- three_cores()
  expect_error(short_fits(unname(cores)), "list named by core")
  expect_error(short_fits(cores[c(1, 1)]), "one different name per table")
  expect_error(short_fits(list()), "named list of date tables")
  expect_error(fit_chronologies(cores, 600, seed = 1), "must be named")
  expect_error(fit_chronologies(cores, iteration = 600),
               "Unknown setting of fit_chronology\\(\\): `iteration`")
  expect_error(fit_chronologies(cores, dates = cores[[1]]), "`dates`")
  for (bad in list(0.5, NA_real_, c(1, 2), "4")) {
    expect_error(fit_chronologies(cores, scheduling = bad),
                 "`scheduling` must be a single number")
  }
})

test_that("progress is reported once per core through progressr", {
  withr::local_options(progressr.enable = TRUE)
  types <- character()
  withCallingHandlers(short_fits(), progression = function(p) {
    types <<- c(types, p$type)
  })
  expect_identical(sum(types == "update"), 3L)
})

# The value of `expr` and the number of cores it fitted, counted by the
# progress reported once per fitted core.
counting_fits <- function(expr) {
  withr::local_options(progressr.enable = TRUE)
  fitted <- 0L
  value <- withCallingHandlers(expr, progression = function(p) {
    if (identical(p$type, "update")) fitted <<- fitted + 1L
  })
  list(value = value, fitted = fitted)
}

# The value of `expr` and the messages of all the warnings it gave.
collecting_warnings <- function(expr) {
  warnings <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}

test_that("a worker killed while it fits a core leaves that core's error, and the others come back", {
  skip_on_cran()
  skip_on_os("windows")
  old <- future::plan()
  withr::defer(future::plan(old))
  cores <- c(three_cores(), list(east = simulate_core(4, seed = 15)))
  future::plan(future::sequential)
  twins <- short_fits(cores)
  cases <- list(
    # One future per core; the worker left fits the rest.
    list(plan = future::multisession, scheduling = Inf),
    # Chunks of two cores: the killed chunk's cores go again one by one.
    list(plan = future::multisession, scheduling = 1),
    list(plan = future::multicore, scheduling = Inf))
  for (case in cases) {
    if (identical(case$plan, future::multicore) && !future::supportsMulticore()) next
    future::plan(case$plan, workers = 2)
    withr::with_options(list(sedalith.test_kill_core = "middle"), {
      run <- collecting_warnings(short_fits(cores, scheduling = case$scheduling))
    })
    fits <- run$value
    expect_length(run$warnings, 1L)
    expect_match(run$warnings, paste0("^The fit of 1 of 4 cores failed:\n  middle: ",
                                      "its worker stopped before the fit came back"))
    expect_s3_class(fits$middle, "sedalith_worker_error")
    expect_identical(fits$middle$core, "middle")
    expect_named(fits, names(cores))
    for (core in c("north", "south", "east")) {
      expect_identical(samples_of(fits[[core]]), samples_of(twins[[core]]))
    }
    future::plan(future::sequential)
  }
})

test_that("an interrupt stops the whole call, and a rerun on its cache gives the uninterrupted fits", {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not_installed("callr")
  # The first core is quick; the others take long enough that the call
  # would still be fitting them when the interrupt comes.
  cores <- list(first = simulate_core(4, seed = 21),
                second = simulate_core(20, seed = 22),
                third = simulate_core(20, seed = 23))
  settings <- list(iterations = 3000, burn_in = 200, thinning = 5, seed = 8)
  folder <- file.path(withr::local_tempdir(), "fits")
  child <- callr::r_bg(function(lib, cores, settings, folder) {
    .libPaths(lib)
    options(sedalith.check = FALSE)
    tryCatch({
      do.call(sedalith::fit_chronologies,
              c(list(cores), settings, list(cache = folder)))
      "finished"
    }, interrupt = function(e) "interrupted")
  }, list(lib = .libPaths(), cores = cores, settings = settings,
          folder = folder))
  withr::defer(child$kill())
  fitted <- function() grep("^[0-9]{4}-.*[.]rds$", list.files(folder), value = TRUE)
  # Waits for the first fit (the deadline only keeps a broken child from
  # holding up the tests).
  deadline <- Sys.time() + 60
  while (child$is_alive() && !length(fitted()) && Sys.time() < deadline) {
    Sys.sleep(0.05)
  }
  child$interrupt()
  child$wait(30000)
  expect_false(child$is_alive())
  expect_identical(child$get_result(), "interrupted")
  expect_identical(fitted(), "0001-first.rds")
  expect_identical(sort(list.files(folder, all.files = TRUE, no.. = TRUE)),
                   c("0001-first.rds", "manifest.rds"))

  rerun <- counting_fits(do.call(fit_chronologies,
                                 c(list(cores), settings, list(cache = folder))))
  expect_identical(rerun$fitted, 2L)
  whole <- do.call(fit_chronologies, c(list(cores), settings))
  for (core in names(cores)) {
    expect_identical(samples_of(rerun$value[[core]]), samples_of(whole[[core]]))
  }
  again <- counting_fits(do.call(fit_chronologies,
                                 c(list(cores), settings, list(cache = folder))))
  expect_identical(again$fitted, 0L)
  expect_identical(unclass(again$value), unclass(rerun$value))
})

test_that("a cache keeps each finished fit under a safe name, and a rerun fits only what is missing", {
  cores <- three_cores()
  names(cores)[3] <- "south/2 b"
  cores$bad <- cores$north[1, ]
  folder <- file.path(withr::local_tempdir(), "fits")
  expect_warning(first <- counting_fits(short_fits(cores, cache = folder)),
                 "1 of 4 cores failed:\n  bad: ")
  expect_identical(first$fitted, 4L)
  # The failed core is not kept, and no temporary file is left behind.
  expect_identical(sort(list.files(folder, all.files = TRUE, no.. = TRUE)),
                   c("0001-north.rds", "0002-middle.rds", "0003-south_2_b.rds",
                     "manifest.rds"))
  plain <- suppressWarnings(short_fits(cores))
  unlink(file.path(folder, "0002-middle.rds"))
  expect_warning(rerun <- counting_fits(short_fits(cores, cache = folder)),
                 "1 of 4 cores failed:\n  bad: ")
  expect_identical(rerun$fitted, 2L)
  for (core in names(cores)[1:3]) {
    expect_identical(samples_of(rerun$value[[core]]), samples_of(plain[[core]]))
    expect_identical(samples_of(first$value[[core]]), samples_of(plain[[core]]))
  }
  expect_s3_class(rerun$value$bad, "error")
  # Settings given at their defaults are the same settings.
  same <- counting_fits(suppressWarnings(
    short_fits(cores, chains = 4, sampler = "adaptive", cache = folder)))
  expect_identical(same$fitted, 1L)
})

test_that("with no seed, a cache keeps the streams of its first call", {
  cores <- three_cores()
  folder <- file.path(withr::local_tempdir(), "fits")
  set.seed(1)
  first <- short_fits(cores, seed = NULL, cache = folder)
  unlink(file.path(folder, "0003-south.rds"))
  set.seed(2)
  rerun <- short_fits(cores, seed = NULL, cache = folder)
  expect_identical(samples_of(rerun$south), samples_of(first$south))
  expect_error(short_fits(cores, seed = 5, cache = folder),
               "`seed` \\(none there, 5 here\\)")
})

test_that("a cache made by another call is refused, saying what differs", {
  cores <- three_cores()
  folder <- file.path(withr::local_tempdir(), "fits")
  short_fits(cores, cache = folder)
  moved <- cores
  moved$north$age[1] <- moved$north$age[1] + 10
  cases <- list(
    list(list(cores, seed = 6), "other settings: `seed` \\(5 there, 6 here\\) differs"),
    list(list(cores, outlier_prior = c(0.1, 0.01)),
         "other settings: the setting `outlier_prior` differs"),
    list(list(cores, chains = 2, curve = "shcal20"),
         "the settings `curve` and `chains` differ"),
    list(list(cores[c(2, 1, 3)]), "the cores or their order differs"),
    list(list(cores[1:2]), "the cores or their order differs"),
    list(list(moved), "the fit of core `north` .* other dates"))
  for (case in cases) {
    expect_error(do.call(short_fits, c(case[[1]], list(cache = folder))),
                 case[[2]])
  }
  other <- withr::local_tempdir()
  writeLines("notes", file.path(other, "notes.txt"))
  expect_error(short_fits(cores, cache = other), "not empty and holds no fits")
  expect_error(short_fits(cores, cache = file.path(other, "notes.txt")),
               "is a file, not a folder")
  saveRDS(list(), file.path(other, "manifest.rds"))
  expect_error(short_fits(cores, cache = other), "cannot be read")
  # A folder left with only the temporary file of a first call's manifest
  # is a new cache.
  stopped <- withr::local_tempdir()
  file.create(file.path(stopped, ".partial-1.rds"))
  expect_s3_class(short_fits(cores[1], cache = stopped), "sedalith_fits")
  for (bad in list(NA_character_, "", c("a", "b"), 1)) {
    expect_error(short_fits(cores, cache = bad), "`cache` must be the path of a folder")
  }
})

# Starts a fit_chronologies() call on `folder` in a child process at the
# time `at`, with the short run's settings and `extra`; its value is the
# fits' samples, or the message of its error.
cache_call_in_child <- function(folder, extra, at) {
  callr::r_bg(function(lib, folder, extra, at, samples_of) {
    .libPaths(lib)
    suppressPackageStartupMessages(library(sedalith))
    options(sedalith.check = FALSE)
    cores <- list(north = simulate_core(4, seed = 11),
                  middle = simulate_core(5, seed = 12),
                  south = simulate_core(4, seed = 13))
    Sys.sleep(max(0, as.numeric(at - Sys.time(), units = "secs")))
    tryCatch({
      fits <- do.call(fit_chronologies,
                      c(list(cores, iterations = 700, burn_in = 200,
                             thinning = 5, cache = folder), extra))
      lapply(fits, samples_of)
    }, error = conditionMessage)
  }, list(lib = .libPaths(), folder = folder, extra = extra, at = at,
          samples_of = samples_of))
}

test_that("calls on one cache at the same time never give or leave fits of other settings", {
  skip_if_not_installed("callr")
  settings <- list(plain = list(seed = 5),
                   other = list(seed = 5, outlier_prior = c(0.1, 0.01)))
  expected <- lapply(settings, function(s) {
    lapply(do.call(short_fits, c(list(three_cores()), s)), samples_of)
  })
  refused <- "holds fits made with other settings"
  for (round in 1:4) {
    folder <- file.path(withr::local_tempdir(), "cache", "fits")
    at <- Sys.time() + 3
    children <- lapply(settings, cache_call_in_child, folder = folder, at = at)
    got <- lapply(children, function(child) {
      child$wait(120 * 1000)
      child$get_result()
    })
    for (name in names(settings)) {
      ok <- identical(got[[name]], expected[[name]]) ||
        (is.character(got[[name]]) && grepl(refused, got[[name]]))
      expect(ok, sprintf("round %d, settings %s: %s", round, name,
                         if (is.character(got[[name]])) got[[name]] else "other fits"))
    }
    # The cache is of one call's settings: a later call with them gets
    # their fits, and one with the other settings is refused.
    owner <- names(settings)[vapply(got, is.list, logical(1))]
    expect_length(owner, 1)
    again <- do.call(short_fits, c(list(three_cores()), settings[[owner]],
                                   list(cache = folder)))
    expect_identical(lapply(again, samples_of), expected[[owner]])
    stranger <- setdiff(names(settings), owner)
    expect_error(do.call(short_fits, c(list(three_cores()), settings[[stranger]],
                                       list(cache = folder))), refused)
  }
  # Two calls with the same settings and no seed both go on: the one
  # whose manifest came second takes the streams of the first.
  for (round in 1:2) {
    folder <- file.path(withr::local_tempdir(), "fits")
    at <- Sys.time() + 3
    children <- lapply(1:2, function(i) {
      cache_call_in_child(folder, list(seed = NULL), at)
    })
    got <- lapply(children, function(child) {
      child$wait(120 * 1000)
      child$get_result()
    })
    expect_true(is.list(got[[1]]))
    expect_identical(got[[2]], got[[1]])
    again <- short_fits(three_cores(), seed = NULL, cache = folder)
    expect_identical(lapply(again, samples_of), got[[1]])
  }
})

test_that("every setting of fit_chronology() reaches each core by its exact name", {
  old <- future::plan(future::sequential)
  withr::defer(future::plan(old))
  lake <- data.frame(cal = seq(0, 30000, by = 50))
  lake$c14 <- 0.9 * lake$cal
  lake$error <- 15
  # A value other than the default for every argument a core's fit takes.
  values <- list(
    curve = "shcal20", iterations = 900, burn_in = 250, thinning = 4,
    outlier_prior = c(0.02, 0.002), chains = 2, sampler = "classic",
    check = FALSE, hiatus = 12, hiatus_max = 5000, boundary = 13,
    slump = c(1, 2), slump_dates = "drop",
    accumulation_prior = accumulation_prior(15, 2),
    dispersion_prior = dispersion_prior(0.5, 4), accumulation_model = "gamma",
    depth_unit = "mm", curves = list(lake = lake), time_limit = 30)
  settings <- setdiff(names(formals(fit_chronology)), c("dates", "seed", "quiet"))
  expect_setequal(names(values), settings)
  received <- NULL
  # What each core's fit receives, in place of the fit (this process: the
  # plan is sequential).
  real <- sedalith:::chronology_fit_core
  utils::assignInNamespace("chronology_fit_core", function(dates, settings, quiet) {
    received <<- settings
    simpleError("not fitted")
  }, "sedalith")
  withr::defer(utils::assignInNamespace("chronology_fit_core", real, "sedalith"))
  for (name in settings) {
    received <- NULL
    suppressWarnings(do.call(fit_chronologies,
                             c(list(three_cores()[1], seed = 1), values[name])))
    expected <- values[[name]]
    # The curve goes to the workers as a fit holds it, never as a path.
    if (name == "curve") expected <- list(name = "SHCal20")
    expect_identical(received[[name]], expected, info = name)
    # The check and the time limit always go along, from the call or the
    # session's options.
    always <- c("check", "time_limit")
    expect_identical(setdiff(names(received), always), setdiff(name, always),
                     info = name)
  }
})

test_that("a curve of one's own reaches the cores, for the call and for dates", {
  lake <- data.frame(cal = seq(0, 30000, by = 50))
  lake$c14 <- 0.9 * lake$cal
  lake$error <- 15
  cores <- three_cores()[1:2]
  cores$middle$curve <- c("lake", "", "", "", "")
  fits <- short_fits(cores, curves = list(lake = lake))
  expect_identical(fits$middle$dates$curve[1], "lake")
  expect_named(fits$middle$curves, "lake")
  expect_null(fits$north$curves)
  named <- short_fits(cores[1], curve = "lake", curves = list(lake = lake))
  expect_identical(named$north$curve$name, "lake")
})
