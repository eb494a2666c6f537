test_that("the age-depth figure is drawn for a fit and for a prediction", {
  fit <- small_fit(6, seed = 2, iterations = 1500)
  p <- predict(fit, seed = 2)
  draws <- list(
    prediction = function() plot(p),
    fit = function() plot(fit),
    fit_with_prediction = function() plot(fit, prediction = p, outlier_threshold = 0,
                                          main = "SIM8", legend = "bottomleft"),
    no_legend = function() plot(p, legend = NULL, xlim = c(0, 4000), ylim = c(120, 0)),
    parameters = function() plot(fit, type = "parameters"))
  for (name in names(draws)) {
    png_file <- withr::local_tempfile(fileext = ".png")
    grDevices::png(png_file, width = 800, height = 700)
    value <- tryCatch(draws[[name]](), finally = grDevices::dev.off())
    expect_true(file.exists(png_file), info = name)
    expect_gt(file.size(png_file), 5000)
  }
  expect_identical(withr::with_pdf(withr::local_tempfile(), plot(p)), p)
  expect_identical(withr::with_pdf(withr::local_tempfile(), plot(fit, prediction = p)), fit)
})

test_that("plot arguments are checked", {
  fit <- small_fit(3, iterations = 300, burn_in = 0)
  pdf_file <- withr::local_tempfile()
  withr::local_pdf(pdf_file)
  expect_error(plot(fit, prediction = fit), "`prediction` must be a prediction made by predict\\(\\)")
  expect_error(plot(fit, outlier_threshold = 2), "`outlier_threshold` must be a probability")
  expect_error(plot(fit, date_height = 0), "`date_height` must be a positive number")
  expect_error(plot(fit, prob = 1), "`prob` must be a single probability")
  expect_error(suppressWarnings(plot(fit, probs = 0.5)), "`probs` must be the two probabilities")
  expect_error(plot(fit, type = "ages"), "'arg' should be one of")
})

test_that("a date's density is its likelihood on the curve's annual grid", {
  years <- -5:26000
  curve <- list(c14 = years * 0.9 + 100, sd = rep(20, length(years)))
  d <- sedalith:::chronology_date_density(3000, 30, curve)
  expected <- dnorm(3000, curve$c14, sqrt(20^2 + 30^2))
  expect_equal(d, expected / sum(expected))
  expect_identical(years[which.max(d)], 3222L)  # (3000 - 100) / 0.9
  # On the real curve, the density of a date lies where its calibrated ages do.
  fit <- small_fit(3, iterations = 50, burn_in = 0)
  d <- sedalith:::chronology_date_density(1780, 59, fit$curve)
  # The bundled curve runs to 55000 cal BP.
  years <- sedalith:::curve_years(sedalith:::curve_of_fit(fit$curve))
  expect_length(d, length(years))
  mean_age <- sum(years * d)
  expect_gt(mean_age, 1550)
  expect_lt(mean_age, 1800)
})

test_that("points and lines added to the age-depth figure land in its coordinates", {
  fit <- small_fit(4, iterations = 600, burn_in = 100)
  withr::local_pdf(withr::local_tempfile(), width = 7, height = 6)
  withr::local_par(mar = c(5.1, 4.1, 4.1, 2.1))
  plot(fit, xlim = c(0, 3000), ylim = c(60, 0), legend = NULL)
  added <- c(graphics::grconvertX(c(0, 3000), "user", "ndc"),
             graphics::grconvertY(c(60, 0), "user", "ndc"))
  # The same axes drawn afresh with the margins of the figure.
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 3000), ylim = c(60, 0))
  drawn <- c(graphics::grconvertX(c(0, 3000), "user", "ndc"),
             graphics::grconvertY(c(60, 0), "user", "ndc"))
  expect_equal(added, drawn)
  graphics::par(mar = c(5.1, 4.1, 4.1, 2.1))
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, 3000), ylim = c(60, 0))
  other <- graphics::grconvertX(c(0, 3000), "user", "ndc")
  expect_false(isTRUE(all.equal(added[1:2], other)))
})
