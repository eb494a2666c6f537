# Fits made side by side in forked workers, on workers with temporary
# folders of their own, and fits that travel to another R session.

test_that("forked workers that start with no curve prepared all return whole fits", {
  skip_on_cran()
  skip_on_os("windows")
  # A fresh session, so that no curve file is prepared before the fork and
  # every worker prepares it at once: the classic sampler reads the curve
  # from a file. The adaptive sampler, the default, takes it in memory.
  result <- callr::r(function() {
    library(sedalith)
    listing <- function() list.files(tempdir(), all.files = TRUE, no.. = TRUE)
    cores <- lapply(1:12, function(i) simulate_core(6, seed = i))
    fit <- function(i) {
      fit_chronology(cores[[i]], curve = c("intcal20", "shcal20")[i %% 2 + 1],
                     iterations = 1500, burn_in = 200, thinning = 5, seed = i,
                     sampler = "classic", chains = 1)
    }
    before <- listing()
    forked <- parallel::mclapply(seq_along(cores), function(i) {
      tryCatch(fit(i), error = function(e) e)
    }, mc.cores = 4, mc.preschedule = FALSE)
    after_forks <- listing()
    future::plan(future::multicore, workers = 4)
    workers <- future::nbrOfWorkers()
    marine <- lapply(1:8, function(i) {
      simulate_core(5, curve = "marine20", seed = 30 + i)
    })
    named <- stats::setNames(marine, paste0("core", seq_along(marine)))
    multicore <- tryCatch(
      fit_chronologies(named, iterations = 1500, burn_in = 200, thinning = 5,
                       curve = "marine20", seed = 4, scheduling = Inf),
      error = function(e) e)
    future::plan(future::sequential)
    list(before = before, after_forks = after_forks, forked = forked,
         sequential = lapply(seq_along(cores), fit), workers = workers,
         multicore = multicore,
         reference = fit_chronologies(named, iterations = 1500, burn_in = 200,
                                      thinning = 5, curve = "marine20",
                                      seed = 4),
         after = listing())
  })
  expect_false(any(grepl("sedalith", result$before)))
  expect_equal(result$workers, 4)
  for (i in seq_along(result$sequential)) {
    expect_s3_class(result$forked[[i]], "sedalith_fit")
    expect_identical(result$forked[[i]], result$sequential[[i]])
    expect_identical(nrow(result$forked[[i]]$ages), 259L)
  }
  expect_s3_class(result$multicore, "sedalith_fits")
  for (fit in result$multicore) expect_s3_class(fit, "sedalith_fit")
  expect_identical(result$multicore, result$reference)
  # Only the prepared curve files stay: no partial copy, no run folder.
  expect_identical(result$after_forks, c("sedalith-intcal20_26k.txt",
                                         "sedalith-shcal20_26k.txt"))
  expect_identical(grep("sedalith", result$after, value = TRUE),
                   c("sedalith-intcal20_26k.txt",
                     "sedalith-shcal20_26k.txt"))
  expect_length(temp_paths_in(result), 0L)
})

test_that("workers with temporary folders of their own give the sequential fits", {
  skip_on_cran()
  skip_if_not_installed("parallelly")
  old <- future::plan()
  withr::defer(future::plan(old))
  elsewhere <- withr::local_tempdir()
  # A curve file the workers cannot see: a relative path in a folder that
  # is not theirs, standing in for a file on this machine only.
  here <- withr::local_tempdir()
  shifted_curve_file(file.path(here, "shifted.txt"))
  user_curve <- "shifted.txt"
  cores <- list(a = simulate_core(5, seed = 21), b = simulate_core(6, seed = 22),
                c = simulate_core(4, seed = 23), d = simulate_core(5, seed = 24))
  run <- function() {
    list(shcal = fit_chronologies(cores, iterations = 800, burn_in = 200,
                                  thinning = 5, curve = "shcal20", seed = 7),
         user = fit_chronologies(cores[1:2], iterations = 800, burn_in = 200,
                                 thinning = 5, curve = user_curve, seed = 8),
         chains = fit_chronology(cores$b, iterations = 800, burn_in = 200,
                                 thinning = 5, curve = user_curve, seed = 9,
                                 chains = 3))
  }
  future::plan(future::sequential)
  reference <- withr::with_dir(here, run())
  # TMPDIR is read when R starts, so it is set before the worker starts.
  cl <- parallelly::makeClusterPSOCK(
    2L, rscript = c("env", paste0("TMPDIR=", elsewhere),
                    file.path(R.home("bin"), "Rscript")),
    rscript_libs = .libPaths())
  withr::defer(parallel::stopCluster(cl))
  folders <- unlist(parallel::clusterEvalQ(cl, normalizePath(tempdir())))
  expect_true(all(startsWith(folders, normalizePath(elsewhere))))
  expect_length(unique(folders), 2L)
  future::plan(future::cluster, workers = cl)
  expect_false(any(unlist(parallel::clusterEvalQ(cl, file.exists("shifted.txt")))))
  expect_identical(withr::with_dir(here, run()), reference)
  expect_length(temp_paths_in(reference), 0L)
  expect_identical(reference$user$a$curve$name, basename(user_curve))
  expect_length(reference$user$a$curve$c14, 26006L)
  # The workers keep no file: the default sampler takes its curve in memory.
  left <- parallel::clusterEvalQ(cl, list.files(tempdir(), all.files = TRUE,
                                                no.. = TRUE))
  for (files in left) expect_length(files, 0L)
})

test_that("a fit saved with saveRDS() predicts and plots alike in a new session", {
  user_curve <- shifted_curve_file(withr::local_tempfile(fileext = ".txt"))
  fits <- list(bundled = small_fit(5, seed = 3, iterations = 1200),
               user = small_fit(5, seed = 4, iterations = 1200,
                                curve = user_curve))
  expect_identical(names(fits$bundled$curve), "name")
  expect_identical(names(fits$user$curve), c("name", "c14", "sd"))
  for (fit in fits) expect_length(temp_paths_in(fit), 0L)
  depths <- c(0, 12.5, 30, 44)
  here <- lapply(fits, function(fit) {
    p <- predict(fit, depths = depths, seed = 9)
    list(ages = p$ages, summary = summary(fit),
         density = sedalith:::chronology_date_density(1780, 59, fit$curve))
  })
  saved <- withr::local_tempfile(fileext = ".rds")
  saveRDS(fits, saved)
  unlink(user_curve)  # the user's curve file is gone; the fit holds its values
  there <- callr::r(function(saved, depths) {
    library(sedalith)
    fits <- readRDS(saved)
    figures <- file.path(tempdir(), "figures.pdf")
    grDevices::pdf(figures)
    out <- lapply(fits, function(fit) {
      p <- predict(fit, depths = depths, seed = 9)
      plot(fit)
      plot(p)
      list(ages = p$ages, summary = summary(fit),
           density = sedalith:::chronology_date_density(1780, 59, fit$curve))
    })
    grDevices::dev.off()
    list(out = out, figures = file.size(figures))
  }, args = list(saved = saved, depths = depths))
  expect_identical(there$out, here)
  expect_gt(there$figures, 1000)
  # The moved curve puts the date's density elsewhere than IntCal20 does.
  expect_false(isTRUE(all.equal(here$user$density, here$bundled$density)))
})
