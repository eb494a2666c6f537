# Every result as a table: the columns, units and interval level of
# as.data.frame() and summary(), and CSV files that read back as written.

tables_case <- local({
  core <- simulate_core(5, seed = 11)
  core$curve <- "intcal20"
  core$reservoir <- c(0, 0, 40, 0, 0)
  core$reservoir_error <- c(0, 0, 20, 0, 0)
  # Depths of 5 to 25 mm predicted to 250 mm: under the default priors,
  # which follow the dates' 200 yr/mm, some ages there lie beyond the
  # curve; the tables are those of the vague priors' fit.
  fit <- fit_chronology(core, iterations = 1200, burn_in = 200, thinning = 5,
                        seed = 3, chains = 2, check = FALSE, depth_unit = "mm",
                        accumulation_prior = accumulation_prior("vague"),
                        dispersion_prior = dispersion_prior("vague"))
  prediction <- predict(fit, depths = seq(0, 250, by = 50), seed = 4)
  list(fit = fit, prediction = prediction,
       calibration = calibrate_dates(c(a = 2450, b = 3120), c(35, 40),
                                     reservoir = c(0, 100), seed = 5),
       accumulation = accumulation(prediction),
       proxies = proxy_ages(prediction, c(25, 60, 240)),
       diagnostics = diagnose(fit),
       combined = suppressWarnings(combine_dates(
         data.frame(id = c("x", "y", "z"), age = c(1000, 1010, 2000),
                    error = c(30, 35, 40), depth = c(5, 5, 9)), by = "depth")))
})

test_that("every result writes to CSV and reads back with its documented columns", {
  cases <- list(
    list(x = tables_case$calibration, rows = 2L, key = "id",
         columns = c("id", "age", "error", "reservoir", "reservoir_error",
                     "corrected_age", "corrected_error", "curve", "method",
                     "median", "mean", "lower", "upper"),
         units = c(median = "cal BP", corrected_age = "14C yr BP")),
    list(x = tables_case$fit, rows = 5L, key = "id",
         columns = c("id", "depth", "age", "error", "thickness", "prior1",
                     "prior2", "curve", "reservoir", "reservoir_error",
                     "median", "mean", "lower", "upper", "outlier1",
                     "outlier2"),
         units = c(depth = "mm", median = "cal BP", outlier1 = "probability")),
    list(x = tables_case$fit, args = list(what = "parameters"), rows = 3L,
         key = "parameter",
         columns = c("parameter", "unit", "median", "mean", "lower", "upper")),
    list(x = tables_case$prediction, rows = 6L, key = "depth",
         columns = c("depth", "median", "mean", "lower", "upper"),
         units = c(depth = "mm", lower = "cal BP")),
    list(x = tables_case$accumulation, rows = 5L, key = "depth",
         columns = c("depth", "top", "bottom", "median", "mean", "lower",
                     "upper", "inverse_median", "inverse_mean",
                     "inverse_lower", "inverse_upper"),
         units = c(depth = "mm", median = "yr/mm", inverse_median = "mm/yr")),
    list(x = tables_case$accumulation, args = list(by = "age"), key = "age",
         columns = c("age", "median", "mean", "lower", "upper",
                     "inverse_median", "inverse_mean", "inverse_lower",
                     "inverse_upper"),
         units = c(age = "cal BP", upper = "yr/mm")),
    list(x = tables_case$proxies, rows = 3L, key = "depth",
         columns = c("depth", "median", "mean", "lower", "upper"),
         units = c(depth = "mm", mean = "cal BP")),
    list(x = tables_case$diagnostics, rows = 7L, key = "parameter",
         columns = c("parameter", "id", "depth", "rhat", "ess_bulk",
                     "ess_tail", "unchanged"),
         units = c(depth = "mm")),
    list(x = tables_case$combined, rows = 2L, key = "id",
         columns = c("depth", "id", "age", "error", "n", "t", "df",
                     "p_value", "consistent")))
  path <- withr::local_tempfile(fileext = ".csv")
  for (case in cases) {
    label <- paste(class(case$x)[1], names(case$args))
    table <- do.call(as.data.frame, c(list(case$x), case$args))
    expect_identical(class(table), "data.frame", label = label)
    expect_named(table, case$columns, label = label)
    if (!is.null(case$rows)) expect_identical(nrow(table), case$rows, label = label)
    for (unit in names(case$units)) {
      expect_identical(attr(table, "units")[[unit]], case$units[[unit]],
                       label = paste(label, unit))
    }
    if (all(c("lower", "upper") %in% names(table))) {
      expect_identical(attr(table, "prob"), 0.95, label = label)
      ok <- !is.na(table$lower)
      expect_true(all(table$lower[ok] <= table$median[ok] &
                        table$median[ok] <= table$upper[ok]), label = label)
    }
    utils::write.csv(table, path, row.names = FALSE)
    back <- utils::read.csv(path, stringsAsFactors = FALSE)
    expect_equal(back, table, ignore_attr = TRUE, tolerance = 1e-12,
                 label = label)
  }
})

test_that("the draws in long form hold every draw once, by chain and iteration", {
  fit <- tables_case$fit
  p <- tables_case$prediction
  chains <- 2L
  per_chain <- nrow(fit$ages) / chains
  cases <- list(
    list(x = fit, key = "variable", values = NULL,
         first = sprintf("age[%s]", fit$dates$depth[1]), first_values = fit$ages[, 1]),
    list(x = p, key = "depth", first = 0, first_values = p$ages[, 1],
         unit = c(depth = "mm", value = "cal BP")),
    list(x = tables_case$proxies, key = "depth", first = 25,
         first_values = attr(tables_case$proxies, "draws")[, 1],
         unit = c(depth = "mm", value = "cal BP")),
    list(x = tables_case$accumulation, key = "depth", first = 25,
         first_values = tables_case$accumulation$rates$depth[, 1],
         unit = c(depth = "mm", value = "yr/mm")),
    list(x = tables_case$calibration, key = "id", first = "a",
         first_values = tables_case$calibration$samples[, 1], chains = 1L,
         unit = c(value = "cal BP")))
  for (case in cases) {
    label <- class(case$x)[1]
    long <- as.data.frame(case$x, draws = TRUE)
    expect_named(long, c("chain", "iteration", case$key, "value"), label = label)
    n <- length(case$first_values)
    k <- if (is.null(case$chains)) chains else case$chains
    first <- long[long[[case$key]] == case$first, ]
    expect_equal(first$value, unname(case$first_values), label = label)
    expect_identical(first$chain, rep(seq_len(k), each = n / k), label = label)
    expect_identical(first$iteration, rep(seq_len(n / k), k), label = label)
    expect_false(anyDuplicated(long[c("chain", "iteration", case$key)]) > 0,
                 label = label)
    if (!is.null(case$unit)) {
      expect_identical(attr(long, "units"), case$unit, label = label)
    }
  }
  # The fit's draws are those of as_draws_array(), variable by variable.
  long <- as.data.frame(fit, draws = TRUE)
  draws <- sedalith:::chronology_draws(fit, derived = TRUE)
  expect_identical(unique(long$variable), dimnames(draws)$variable)
  expect_identical(dimnames(draws)$variable[dim(draws)[3]], "accumulation_rate_core")
  expect_identical(long$value[long$variable == "dispersion" & long$chain == 2],
                   unname(draws[, 2, "dispersion"]))
  expect_error(as.data.frame(fit, draws = NA), "`draws` must be TRUE or FALSE")
})

test_that("every summary is a data frame with one naming of its interval", {
  fit <- tables_case$fit
  summaries <- list(calibration = summary(tables_case$calibration, prob = 0.68),
                    fit = summary(fit, prob = 0.68),
                    prediction = summary(tables_case$prediction, prob = 0.68))
  for (name in names(summaries)) {
    s <- summaries[[name]]
    expect_s3_class(s, "data.frame")
    expect_s3_class(s, paste0("summary.sedalith_", name))
    expect_true(all(c("median", "mean", "lower", "upper") %in% names(s)), label = name)
    expect_false(any(grepl("^q[0-9]|_[0-9]|^lower.|^upper.", names(s))), label = name)
    expect_identical(attr(s, "prob"), 0.68, label = name)
    expect_true(all(s$lower <= s$median & s$median <= s$upper), label = name)
    out <- utils::capture.output(print(s))
    expect_match(paste(out[1:3], collapse = " "), "68% (central|highest-density) interval", label = name)
    # The plain table is the summary without its class.
    plain <- as.data.frame(tables_case[[name]], prob = 0.68)
    expect_equal(plain, s, ignore_attr = TRUE, label = name)
  }
  parameters <- attr(summaries$fit, "parameters")
  expect_named(parameters, c("parameter", "unit", "median", "mean", "lower", "upper"))
  expect_identical(parameters$unit, c("yr/mm", "yr/mm", ""))
  expect_equal(parameters$median[2], median(fit$accumulation_rate))
  # The other results are data frames of the same columns already.
  for (x in list(tables_case$proxies, as.data.frame(tables_case$accumulation))) {
    expect_true(all(c("median", "mean", "lower", "upper") %in% names(x)))
  }
  expect_warning(s <- summary(tables_case$prediction, probs = c(0.16, 0.84)),
                 "`probs` of summary\\(\\) is deprecated")
  expect_equal(attr(s, "prob"), 0.68)
})

test_that("the accumulation rate is in years per depth unit wherever it is shown", {
  fit <- tables_case$fit
  out <- utils::capture.output(print(fit))
  expect_true(any(grepl("accumulation rate (yr/mm)", out, fixed = TRUE)))
  pdf_file <- withr::local_tempfile(fileext = ".pdf")
  withr::local_pdf(pdf_file)
  trace <- sedalith:::chronology_plot_trace(fit)
  expect_true("Accumulation mean (yr/mm)" %in% trace$labels)
  expect_equal(attr(summary(fit), "parameters")$mean[2],
               mean(fit$accumulation_rate))
  page <- report(fit, withr::local_tempfile(fileext = ".html"),
                 prediction = tables_case$prediction)
  html <- paste(readLines(page, encoding = "UTF-8"), collapse = "\n")
  for (text in c("Model's accumulation mean (yr/mm)", "Depth (mm)",
                 "Median (yr/mm)", "from 0 to 250 mm",
                 "the core accumulated at")) {
    expect_match(html, text, fixed = TRUE, label = text)
  }
  expect_false(grepl("yr/cm|Depths? \\(cm\\)", html))
})
