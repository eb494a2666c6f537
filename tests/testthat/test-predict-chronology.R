test_that("predict() gives what run_predict() gives on the sampler's own files", {
  dets <- fixture("core_n8.txt")
  samples <- withr::local_tempfile()
  withr::with_seed(12, run_sedalith(curve_file("intcal20"), dets, samples, 8,
                                    1500, 100, 500, 10, quiet = TRUE))
  fit <- fit_chronology(n8_dates(), iterations = 1500, burn_in = 100,
                        thinning = 10, seed = 12, sampler = "classic",
                        chains = 1)
  # The samples written back from the fit are the sampler's file, byte for byte.
  rewritten <- withr::local_tempfile()
  sedalith:::write_sample_file(fit, rewritten)
  expect_identical(file_md5(rewritten), file_md5(samples))

  design <- c(0, 3.5, 5, 20, 44.5, 100, 155, 170)
  depths <- write_lines_file(as.character(design))
  ages <- withr::local_tempfile()
  outliers <- withr::local_tempfile()
  withr::with_seed(3, run_predict(samples, dets, ages, 8, depths, 8,
                                  nrow(fit$ages), -0.06, outliers, quiet = TRUE))
  direct <- prediction_matrix(readLines(ages)) * 1000
  shares <- utils::read.table(outliers, header = TRUE)

  p <- predict(fit, depths = design, coring_year = 2010, seed = 3)
  expect_s3_class(p, "sedalith_prediction")
  expect_identical(unname(p$ages), direct)
  expect_identical(colnames(p$ages), as.character(design))
  expect_identical(p$depths, design)
  expect_identical(p$minimum_age, -60)
  expect_identical(p$outliers, data.frame(
    id = fit$dates$id, depth = fit$dates$depth,
    outlier1 = shares$Prob1, outlier2 = shares$Prob2))
  expect_true(all(abs(p$outliers$outlier1 - colMeans(fit$outlier1)) <= 5e-4 + 1e-9))
  expect_true(all(abs(p$outliers$outlier2 - colMeans(fit$outlier2)) <= 5e-4 + 1e-9))
  # The same minimum age given directly; the generic called by its full
  # name and from code outside the package, as users call it.
  expect_identical(predict(fit, depths = design, minimum_age = -60, seed = 3)$ages,
                   p$ages)
  expect_identical(stats::predict(fit, depths = design, coring_year = 2010,
                                  seed = 3)$ages, p$ages)
  user <- new.env(parent = globalenv())
  user$fit <- fit
  user$design <- design
  from_user <- evalq(predict(fit, depths = design, coring_year = 2010, seed = 3),
                     user)
  expect_identical(from_user$ages, p$ages)
  expect_identical(p$fit, fit)
})

test_that("the default depths run from 0 cm to the deepest date", {
  expect_identical(sedalith:::chronology_default_depths(c(5, 28, 155)), as.double(0:155))
  expect_identical(sedalith:::chronology_default_depths(c(1.5, 99.5)), c(0:99, 99.5))
  expect_identical(sedalith:::chronology_default_depths(c(10, 1000)), seq(0, 1000, by = 5))
  expect_identical(sedalith:::chronology_default_depths(c(10, 2345)), c(seq(0, 2340, by = 20), 2345))
  fit <- small_fit(4, iterations = 300, burn_in = 0)
  p <- predict(fit, seed = 1)
  expect_identical(p$depths, c(0:65, 65.5), info = "core_n8's fourth date lies at 65.5 cm")
  expect_identical(dim(p$ages), c(nrow(fit$ages), 67L))
  expect_true(all(p$ages[, 1] >= 0))
  expect_true(all(apply(p$ages, 1, function(a) all(diff(a) >= 0))))
})

test_that("depths are sorted and made unique; bad arguments are refused", {
  fit <- small_fit(3, iterations = 300, burn_in = 0)
  p <- predict(fit, depths = c(30, 10, 30, 0), seed = 2)
  expect_identical(p$depths, c(0, 10, 30))
  expect_identical(p$ages, predict(fit, depths = c(0, 10, 30), seed = 2)$ages)
  cases <- list(
    list(list(depths = c(10, -1)), "`depths` must be finite depths of 0 cm or more.*element 2 is not"),
    list(list(depths = c(NA, 1, Inf)), "elements 1 and 3 are not"),
    list(list(depths = "10"), "`depths` must be a numeric vector"),
    list(list(minimum_age = -60, coring_year = 2010), "Give `minimum_age` \\(cal BP\\) or `coring_year` \\(AD\\), not both"),
    list(list(coring_year = NA), "`coring_year` must be a single finite number"),
    list(list(prob = c(0.5, 0.9)), "`prob` must be a single probability"),
    list(list(seed = "a"), "`seed` must be a single whole number"),
    list(list(depth_cm = 10), "Unknown argument: `depth_cm`"))
  before <- temp_listing()
  for (case in cases) {
    expect_error(do.call("predict", c(list(fit), case[[1]]), envir = globalenv()),
                 case[[2]])
  }
  expect_error(predict(fit, 10, NULL, NULL, 0.5, NULL, TRUE, "extra"),
               "Unknown argument: 1 unnamed argument")
  expect_identical(temp_listing(), before)
  p <- predict(fit, depths = 20, seed = 1)
  expect_identical(temp_listing(), before)
})

test_that("quiet silences the simulation's progress", {
  fit <- small_fit(3, iterations = 300, burn_in = 0)
  expect_silent(p <- predict(fit, depths = 10, seed = 1))
  # The records simulated, on the standard error stream, and nothing else.
  shown <- utils::capture.output(type = "message",
    printed <- utils::capture.output(q <- predict(fit, depths = 10, seed = 1,
                                                  quiet = FALSE)))
  expect_identical(printed, character())
  expect_match(shown, "^predict\\(\\): [0-9]+ of [0-9]+ records \\([0-9]+%\\), 0:0[0-9] elapsed")
  expect_match(shown[length(shown)],
               sprintf("^predict\\(\\): %d of %d records \\(100%%\\), 0:0[0-9] elapsed$",
                       nrow(fit$ages), nrow(fit$ages)))
  expect_identical(q$ages, p$ages)
})

test_that("the summary table holds the statistics of the ages per depth", {
  fit <- small_fit(5, seed = 6, iterations = 2000)
  p <- predict(fit, depths = c(0, 10, 44.5, 70, 90), seed = 6, prob = 0.9)
  ages <- p$ages
  expected <- data.frame(depth = p$depths,
                         median = unname(apply(ages, 2, median)),
                         mean = unname(colMeans(ages)),
                         lower = unname(apply(ages, 2, quantile, 0.05)),
                         upper = unname(apply(ages, 2, quantile, 0.95)))
  expect_equal(p$summary, expected, ignore_attr = TRUE)
  expect_identical(attr(p$summary, "prob"), 0.9)
  expect_identical(as.data.frame(p), p$summary)
  expect_equal(summary(p), p$summary, ignore_attr = c("class", "samples"))
  s <- summary(p, prob = 0.95)
  expect_identical(names(s), c("depth", "median", "mean", "lower", "upper"))
  expect_equal(s$lower, unname(apply(ages, 2, quantile, 0.025)))
  expect_equal(s$upper, unname(apply(ages, 2, quantile, 0.975)))
  expect_warning(old <- summary(p, probs = c(0.025, 0.975)), "deprecated")
  expect_identical(old$upper, s$upper)
  # The dated depth 44.5 cm gets the fit's ages there exactly.
  expect_identical(unname(ages[, 3]), unname(fit$ages[, 3]))

  out <- utils::capture.output(print(p, n = 2))
  expect_identical(out[1], sprintf(paste0(
    "Calendar ages (cal BP) at 5 depths from 0 to 90 cm, %d samples each ",
    "(minimum age 0 cal BP); 90%% central interval."), nrow(fit$ages)))
  expect_length(out, 5)
  expect_match(out[4], sprintf("^ +10 +%d +%d ", round(expected$median[2]), round(expected$mean[2])))
  expect_identical(out[5], "... 3 more depths; see summary().")
})

test_that("ages beyond the reach of the curve below the core are NA, with a warning", {
  fit <- small_fit(3, iterations = 300, burn_in = 0)
  expect_warning(p <- predict(fit, depths = c(10, 1e7), seed = 1),
                 sprintf("At 1e\\+07 cm, %d simulated ages lie beyond the reach",
                         nrow(fit$ages)))
  expect_true(all(is.na(p$ages[, 2])))
  expect_true(all(is.finite(p$ages[, 1])))
  expect_true(all(is.na(p$summary$median[2])))
})

test_that("the age of the core's top is checked against the fit's top date, in predict() and the functions built on it", {
  # A core whose top date, at 5 cm, lies at about 80 cal BP.
  fit <- fit_chronology(simulate_core(6, seed = 3, top_age = 80), seed = 1,
                        iterations = 3000, chains = 2, check = FALSE)
  top <- fit$ages[, 1]
  low <- stats::quantile(top, 0.025, names = FALSE)
  now <- as.integer(format(Sys.Date(), "%Y"))
  refused <- paste0("is older than the top dated depth \\(S-1, 5 cm\\), whose age ",
                    "is [0-9]+ to [0-9]+ cal BP \\(95% of the fit\\).*run backwards.*",
                    "at most [0-9]+ cal BP")
  cases <- list(
    list(list(minimum_age = 500), paste0("`minimum_age` = 500 cal BP ", refused)),
    list(list(minimum_age = 1e9), refused),
    list(list(minimum_age = ceiling(low) + 1), refused),
    list(list(coring_year = 1900), paste0("`coring_year` = 1900 \\(50 cal BP\\) ", refused)),
    list(list(coring_year = 3000), "`coring_year` = 3000 lies in the future: .* 20[0-9]{2} or before"),
    list(list(coring_year = now + 1), "lies in the future"),
    list(list(minimum_age = Inf), "`minimum_age` must be a single finite number"),
    list(list(minimum_age = NaN), "`minimum_age` must be a single finite number"),
    list(list(coring_year = -Inf), "`coring_year` must be a single finite number"),
    list(list(minimum_age = "0"), "`minimum_age` must be a single finite number"))
  for (case in cases) {
    expect_error(do.call(stats::predict, c(list(fit, depths = c(0, 10), seed = 1), case[[1]])),
                 case[[2]], info = deparse(case[[1]]))
    # The same check where predict()'s settings are passed on.
    expect_error(do.call(proxy_ages, c(list(fit, depths = c(0, 10), seed = 1),
                                       case[[1]])),
                 case[[2]], info = deparse(case[[1]]))
  }
  # Older than a few records of the top date only: taken, with a warning
  # that counts them.
  few <- floor(stats::quantile(top, 0.005, names = FALSE))
  expect_gt(few, min(top))
  expect_warning(p <- predict(fit, depths = c(0, 10), minimum_age = few, seed = 1),
                 sprintf(paste0("`minimum_age` = %s cal BP is older than the age of the ",
                                "top dated depth \\(S-1, 5 cm\\) in %d of the fit's %d records"),
                         few, sum(top < few), length(top)))
  expect_identical(p$minimum_age, as.double(few))
  # Accepted without a word: younger than every record, this year, the
  # present, any year before the top date.
  for (ok in list(list(minimum_age = floor(min(top))), list(coring_year = now),
                  list(coring_year = 1950), list(minimum_age = -1e6), list())) {
    expect_silent(p <- do.call(stats::predict, c(list(fit, depths = c(0, 10), seed = 1), ok)))
  }
  expect_identical(p$minimum_age, 0)
  # simulate_core()'s top age: finite, and where the curve has rows.
  for (bad in list(Inf, NA_real_, "0", c(0, 1))) {
    expect_error(simulate_core(3, top_age = bad), "`top_age` must be a single finite number")
  }
  expect_error(simulate_core(3, top_age = -10), "`top_age` must be -5 cal BP or older, where IntCal20 starts")
})
