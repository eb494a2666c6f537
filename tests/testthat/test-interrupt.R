skip_on_os("windows")

test_that("an interrupt stops calibrate promptly and closes its files", {
  skip_if_not_installed("callr")
  out <- withr::local_tempfile()
  res <- interrupt_in_child(function(curve, dets, out) {
    sedalith::run_calibrate(curve, dets, out, 3, quiet = TRUE)
  }, list(curve = normalizePath(fixture("curve_intcal20_26k.txt")),
          dets = normalizePath(fixture("core_n3.txt")), out = out),
  after = 1.5)
  expect_identical(res$result, "interrupted")
  expect_lt(res$seconds, 2)
  expect_true(res$alive)
  expect_identical(res$after, res$before)
})
