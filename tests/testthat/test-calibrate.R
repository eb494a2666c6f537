test_that("calibrate reproduces the reference run byte for byte", {
  out <- withr::local_tempfile()
  withr::local_seed(1)
  console <- capture_console(run_calibrate(
    fixture("curve_intcal20_26k.txt"), fixture("core_n3.txt"), out, 3))
  expect_identical(console, readLines(fixture("calibrate_n3_console.txt")))
  expect_identical(file_md5(out), golden_md5("calibrate_n3_out.txt"))
})
