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
  fit[c("ages", "outlier1", "shift1", "outlier2", "shift2",
        "accumulation_mean", "dispersion")]
}

test_that("the fits are the same for a seed on every plan and number of workers", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  skip_if_not_installed("parallelly")
  old <- future::plan()
  withr::defer(future::plan(old))
  run <- function() {
    list(cores = short_fits(), cores_chains = short_fits(chains = 2),
         chains = fit_chronology(simulate_core(4, seed = 14), iterations = 700,
                                 burn_in = 200, thinning = 5, seed = 3,
                                 chains = 3))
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
  for (other in list(on_sessions, on_cluster)) {
    for (core in names(reference$cores)) {
      expect_identical(samples_of(other$cores[[core]]),
                       samples_of(reference$cores[[core]]))
      expect_identical(other$cores_chains[[core]]$chains,
                       reference$cores_chains[[core]]$chains)
    }
    expect_identical(other$chains$chains, reference$chains$chains)
    expect_identical(samples_of(other$chains), samples_of(reference$chains))
  }
  for (other in list(one_chunk_each, one_future_each)) {
    for (core in names(reference$cores)) {
      expect_identical(samples_of(other[[core]]),
                       samples_of(reference$cores[[core]]))
    }
  }
})

test_that("a seeded run is reproducible and leaves the session's random numbers alone", {
  skip_if_not_installed("future.apply")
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
  skip_if_not_installed("future.apply")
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
})

test_that("a failing core is named, kept as its error, and the others are fitted", {
  skip_if_not_installed("future.apply")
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
  skip_if_not_installed("future.apply")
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
  skip_if_not_installed("future.apply")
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
  skip_if_not_installed("future.apply")
  skip_if_not_installed("progressr")
  withr::local_options(progressr.enable = TRUE)
  types <- character()
  withCallingHandlers(short_fits(), progression = function(p) {
    types <<- c(types, p$type)
  })
  expect_identical(sum(types == "update"), 3L)
})
