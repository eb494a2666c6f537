# Over many records of one fixed chronology state the simulated curves
# honour the dated ages and the minimum age, and the bridge is symmetric.

test_that("bridges stay between the dated ages, centred at the midpoint", {
  records <- 4000
  age <- c(1, 2, 4)
  dets <- write_determinations(age * 1000, 30, depth = c(10, 50, 90))
  samples <- write_lines_file(rep(sample_line(age, mean = 2.5,
                                              dispersion = 1.5), records))
  design <- c(0, 5, 10, 20, 30, 50, 70, 90, 100)
  out <- run_predict_case(samples, dets, design, 3, records,
                          minimum_age = 0.8, seed = 7)
  ages <- prediction_matrix(out$ages)
  colnames(ages) <- design
  expect_identical(dim(ages), c(as.integer(records), length(design)))

  expect_true(all(ages[, c("20", "30")] >= 1 & ages[, c("20", "30")] <= 2))
  expect_true(all(ages[, "70"] >= 2 & ages[, "70"] <= 4))
  # Reflection symmetry of the bridge: the midpoint's mean is the mean of
  # the two dated ages.
  for (mid in c("30", "70")) {
    expected <- if (mid == "30") 1.5 else 3
    se <- sd(ages[, mid]) / sqrt(records)
    expect_lt(abs(mean(ages[, mid]) - expected), 4 * se)
  }
  # The dated depths themselves.
  expect_identical(unname(ages[, "10"]), rep(1, records))
  expect_identical(unname(ages[, "50"]), rep(2, records))
  expect_identical(unname(ages[, "90"]), rep(4, records))
  # Above the first dated depth, nothing younger than the minimum age, and
  # the minimum age really binds (the free walk would often go below it).
  above <- ages[, c("0", "5")]
  expect_true(all(above >= 0.8 & above <= 1))
  free <- run_predict_case(samples, dets, design, 3, 500, minimum_age = -998,
                           seed = 8)
  expect_gt(mean(prediction_matrix(free$ages)[, 1] < 0.8), 0.1)
  expect_true(all(ages[, "100"] > 4))
})
