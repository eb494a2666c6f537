test_that("predict reproduces the reference run byte for byte", {
  ages <- withr::local_tempfile()
  outliers <- withr::local_tempfile()
  withr::local_seed(4)
  console <- capture_console(run_predict(
    fixture("sedalith_n8_samples.txt"), fixture("core_n8.txt"), ages, 8,
    fixture("core_n8_depths.txt"), 33, 199, 0.3, outliers))
  expect_identical(console, readLines(fixture("predict_n8_console.txt")))
  expect_identical(file_md5(ages), golden_md5("predict_n8_ages.txt"))
  expect_identical(file_md5(outliers), file_md5(fixture("predict_n8_outliers.txt")))
  expect_identical(file_md5(outliers), golden_md5("predict_n8_outliers.txt"))
})
