test_that("predict reproduces the reference run byte for byte", {
  ages <- withr::local_tempfile()
  outliers <- withr::local_tempfile()
  withr::local_seed(4)
  console <- capture_console(run_predict(
    fixture("sedalith_n8_samples.txt"), fixture("core_n8.txt"), ages, 8,
    fixture("core_n8_depths.txt"), 33, 199, 0.3, outliers))
  expect_identical(console, readLines(fixture("predict_n8_console.txt")))
  expect_same_bytes(file_md5(ages), golden_md5("predict_n8_ages.txt"))
  expect_identical(file_md5(outliers), file_md5(fixture("predict_n8_outliers.txt")))
  expect_same_bytes(file_md5(outliers), golden_md5("predict_n8_outliers.txt"))
})

# Three dated depths at 10, 50 and 90 cm.
three_dets <- function(...) {
  write_determinations(c(1000, 2000, 4000), 30, depth = c(10, 50, 90), ...)
}
three_samples <- function(records = 5, age = c(1, 2, 4), ...) {
  write_lines_file(rep(sample_line(age, ...), records))
}

test_that("the console shows the reading messages and the records left", {
  cases <- list(list(records = 250, progress = c("250 ", "150 ", "50 ")),
                list(records = 100, progress = "100 "),
                list(records = 1, progress = "1 "))
  for (case in cases) {
    out <- run_predict_case(three_samples(case$records), three_dets(),
                            c(0, 30, 100), 3, case$records)
    expect_identical(out$console, c(
      "Determinations file opened successfully.",
      "Determinations read successfully.",
      "Design depths file opened successfully.",
      "Design depths read successfully.",
      "Parameters file opened successfully.",
      case$progress))
    expect_length(out$ages, case$records)
  }
})

test_that("dated depths among the design depths get the record's ages exactly", {
  # The row at 50 cm comes from the bridge that starts there, the one at
  # 90 cm from the walk below, the one at 10 cm from the walk above.
  samples <- write_lines_file(c(sample_line(c(1.1, 2.2, 3.3)),
                                sample_line(c(1.25, 2.5, 3.75))))
  out <- run_predict_case(samples, three_dets(), c(10, 50, 90), 3, 2)
  expect_identical(out$ages, c("1.100000 2.200000 3.300000 ",
                               "1.250000 2.500000 3.750000 "))
})

test_that("a negative design depth lies in no window and stays 0", {
  out <- run_predict_case(three_samples(4), three_dets(), c(-5, 5, 30, 95), 3, 4)
  ages <- prediction_matrix(out$ages)
  expect_identical(substr(out$ages, 1, 9), rep("0.000000 ", 4))
  expect_true(all(ages[, -1] > 0))
})

test_that("a design depth below the last one listed stays 0", {
  # Not ascending: 120 cm lies below both d[n-1] and the last entry, 95 cm.
  out <- run_predict_case(three_samples(3), three_dets(), c(30, 120, 95), 3, 3)
  ages <- prediction_matrix(out$ages)
  expect_identical(ages[, 2], c(0, 0, 0))
  expect_true(all(ages[, 3] > 4))
})

test_that("with no design depths every line is empty", {
  out <- run_predict_case(three_samples(3), three_dets(), numeric(0), 3, 3)
  expect_identical(out$ages, c("", "", ""))
  expect_identical(out$outliers[1], "Labcode Prob1 Prob2 ")
})

test_that("with one determination the walks cover everything", {
  dets <- write_determinations(1500, 30, depth = 20)
  samples <- write_lines_file(rep(sample_line(1.5, mean = 3), 20))
  out <- run_predict_case(samples, dets, c(0, 10, 20, 40), 1, 20,
                          minimum_age = 0)
  ages <- prediction_matrix(out$ages)
  expect_identical(ages[, 3], rep(1.5, 20))
  expect_true(all(ages[, 1:2] >= 0 & ages[, 1:2] <= 1.5))
  expect_true(all(ages[, 1] <= ages[, 2]))
  expect_true(all(ages[, 4] > 1.5))
})

test_that("outlier probabilities are the shares of records with the indicator set", {
  dets <- write_determinations(c(1000, 2000), 30, depth = c(10, 50),
                               lab = c("Beta-1234/b_ii(x)", "A"))
  samples <- write_lines_file(c(
    sample_line(c(1, 2), outlier1 = c(1, 0), outlier2 = c(0, 1)),
    sample_line(c(1, 2), outlier1 = c(0, 0), outlier2 = c(0, 1)),
    sample_line(c(1, 2), outlier1 = c(1, 0), outlier2 = c(0, 1)),
    sample_line(c(1, 2), outlier1 = c(1, 1), outlier2 = c(0, 0))))
  out <- run_predict_case(samples, dets, 30, 2, 4)
  expect_identical(out$outliers, c("Labcode Prob1 Prob2 ",
                                   "Beta-1234/b_ii(x) 0.750 0.000 ",
                                   "A 0.250 0.750 "))
})

test_that("a long lab code is written back as read", {
  lab <- paste0("LAB-", strrep("x9", 40))
  dets <- write_determinations(1000, 30, depth = 10, lab = lab)
  out <- run_predict_case(write_lines_file(sample_line(1)), dets, 5, 1, 1)
  expect_identical(out$outliers[2], paste0(lab, " 0.000 0.000 "))
})

test_that("only the requested records are read", {
  samples <- write_lines_file(c(rep(sample_line(c(1, 2, 4)), 3), "junk"))
  out <- run_predict_case(samples, three_dets(), 30, 3, 3)
  expect_length(out$ages, 3)
})

test_that("run_predict returns the path of the prediction file", {
  dets <- write_determinations(c(1000, 2000, 4000), 30, depth = c(10, 50, 90))
  samples <- write_lines_file(rep(sample_line(c(1, 2, 4)), 2))
  prediction <- tempfile()
  expect_identical(run_predict(samples, dets, prediction, 3,
                               write_lines_file(c("0", "30")), 2, 2, 0,
                               tempfile(), quiet = TRUE),
                   prediction)
})
