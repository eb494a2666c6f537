# Depths in mm, cm and m: the same core gives the same chronology, shown
# in the user's unit.

test_that("the same core in mm, cm and m gives the same ages at the same depths", {
  core <- simulate_core(8, depth = c(3.3, 7.1, 12.3, 18.9, 25.5, 31.7, 36.2, 44.4),
                        seed = 3)[1:4]
  scale <- c(mm = 10, cm = 1, m = 0.01)
  fits <- lapply(names(scale), function(unit) {
    f <- scale[[unit]]
    fit_chronology(transform(core, depth = depth * f), depth_unit = unit,
                   hiatus = 20 * f, slump = c(26, 29) * f,
                   accumulation_prior = accumulation_prior(20 / f, shape = 2),
                   iterations = 2000, burn_in = 500, chains = 2, seed = 2)
  })
  names(fits) <- names(scale)
  depths <- c(0, 5.5, 12.3, 19.9, 20.1, 27, 40)
  predictions <- lapply(names(scale), function(unit) {
    predict(fits[[unit]], depths = depths * scale[[unit]], seed = 3)
  })
  names(predictions) <- names(scale)
  for (unit in c("mm", "m")) {
    expect_identical(fits[[unit]]$ages, fits$cm$ages)
    expect_identical(fits[[unit]]$structure, fits$cm$structure)
    expect_equal(fits[[unit]]$accumulation_rate, fits$cm$accumulation_rate / scale[[unit]])
    expect_identical(unname(predictions[[unit]]$ages), unname(predictions$cm$ages))
    expect_equal(predictions[[unit]]$depths, depths * scale[[unit]])
    # The default grid is the same physical depths.
    expect_equal(predict(fits[[unit]], seed = 1)$depths / scale[[unit]],
                 predict(fits$cm, seed = 1)$depths)
    expect_equal(accumulation(predictions[[unit]])$rates$depth,
                 accumulation(predictions$cm)$rates$depth / scale[[unit]])
  }
  mm <- fits$mm
  expect_identical(mm$dates$depth, core$depth * 10)
  expect_identical(mm$depth_unit, "mm")
  expect_identical(colnames(predictions$mm$ages), c("0", "55", "123", "199", "201", "270", "400"))
  expect_identical(colnames(predictions$m$ages), c("0", "0.055", "0.123", "0.199", "0.201", "0.27", "0.4"))
  s <- attr(summary(mm), "parameters")
  expect_identical(s$unit, c("yr/mm", "yr/mm", "yr/mm", "yr/mm", "", "", "yr"))
  expect_identical(attr(s, "labels"),
                   c("accumulation rate (yr/mm), 33-200 mm", "accumulation rate (yr/mm), 200-444 mm",
                     "model's accumulation mean (yr/mm), 33-200 mm",
                     "model's accumulation mean (yr/mm), 200-444 mm",
                     "model's dispersion, 33-200 mm", "model's dispersion, 200-444 mm",
                     "hiatus gap at 200 mm (yr)"))
  # The rate each section had, in the unit, and its CV over 1 and 10 mm.
  expect_equal(s$median[1:2], attr(summary(fits$cm), "parameters")$median[1:2] / 10)
  expect_identical(attr(s, "variability")$over, c(1, 1, 10, 10))
  out <- capture.output(print(mm))
  expect_true(any(grepl("depth (mm)", out, fixed = TRUE)))
  expect_true(any(grepl("Slumps (deposited at once, removed from the depth scale): 260-290 mm", out, fixed = TRUE)))
  expect_match(capture.output(print(predictions$m))[1], "from 0 to 0.4 m,")
  expect_identical(diagnose(mm)$depth[1:8], core$depth * 10)
  expect_identical(sedalith:::chronology_plot_trace(mm)$labels[c(1, 5)],
                   c("Age at 33 mm (cal BP)", "Accumulation mean (yr/mm)"))
  expect_identical(sedalith:::chronology_plot_parameters(mm)[[1]]$xlab,
                   "Accumulation rate (yr/mm), 33-200 mm")
  expect_match(capture.output(print(accumulation(predictions$mm)))[1], "yr/mm; inverse, mm/yr")
  expect_silent(plot(predictions$m))
})

test_that("predictions can be asked in another unit than the fit's", {
  core <- simulate_core(6, seed = 4)
  fit <- fit_chronology(core, iterations = 2000, burn_in = 500, seed = 1)
  cm <- predict(fit, depths = c(2, 12.5, 30), seed = 5)
  mm <- predict(fit, depths = c(20, 125, 300), depth_unit = "mm", seed = 5)
  expect_identical(unname(mm$ages), unname(cm$ages))
  expect_identical(mm$depth_unit, "mm")
  expect_identical(mm$outliers$depth, core$depth * 10)
  expect_silent(plot(fit, prediction = mm))
  expect_equal(accumulation(fit, depths = c(0, 0.1, 0.3), depth_unit = "m", seed = 5)$rates$depth,
               accumulation(fit, depths = c(0, 10, 30), seed = 5)$rates$depth * 100)
})

test_that("an unknown depth unit is refused", {
  core <- simulate_core(5, seed = 2)
  expect_error(fit_chronology(core, depth_unit = "inch"),
               "`depth_unit` must be \"cm\" \\(the default\\), \"mm\" or \"m\".*not \"inch\"")
  expect_error(fit_chronology(core, depth_unit = c("mm", "m")), "`depth_unit` must be")
  fit <- fit_chronology(core, iterations = 500, burn_in = 200, seed = 1)
  expect_error(predict(fit, depth_unit = "ft"), "`depth_unit` must be")
  expect_error(fit_chronology(transform(core, depth = -depth), depth_unit = "mm"),
               "depths must be 0 mm or more")
  expect_error(predict(fit, depths = -1, depth_unit = "m"), "finite depths of 0 m or more")
  # The 10 km limit holds whatever the unit: 20 km in m is refused.
  deep <- transform(core, depth = depth / 100)
  deep$depth[5] <- 20000
  expect_error(fit_chronology(deep, depth_unit = "m"),
               "depths must be at most 10000 m \\(10 km\\).*give depths in m.*Row 5")
})
