# Fixed-seed runs whose outputs must not change: checksums of the
# prediction file, the outlier probability file and the console text.
#   predict_n3: 60 hand-made records over core_n3, design depths in all three
#     windows; two records younger than the minimum age at the first dated
#     depth (500 redraws, then the raise) and one with a small dispersion.
#   predict_n1: one determination; design depths above the surface, at and
#     around the dated depth and beyond the walk below (-999).
#   predict_n8_redraws: the reference sample file with a minimum age just
#     below the first dated ages, so that the walk above is often redrawn.

regression_cases <- list(
  predict_n3 = list(samples = "predict_n3_samples.txt", dets = "core_n3.txt",
                    n = 3, depths = "core_n3_depths.txt", m = 18, records = 60,
                    minimum_age = 2.4, seed = 11),
  predict_n1 = list(samples = "predict_n1_samples.txt",
                    dets = "predict_n1_core.txt", n = 1,
                    depths = "predict_n1_depths.txt", m = 7, records = 30,
                    minimum_age = -0.07, seed = 12),
  predict_n8_redraws = list(samples = "sedalith_n8_samples.txt",
                            dets = "core_n8.txt", n = 8,
                            depths = "core_n8_depths.txt", m = 33,
                            records = 150, minimum_age = 0.5, seed = 13))


run_regression_case <- function(case, dir) {
  ages <- file.path(dir, "ages.txt")
  outliers <- file.path(dir, "outliers.txt")
  console <- file.path(dir, "console.txt")
  withr::local_seed(case$seed)
  writeLines(capture_console(run_predict(
    fixture(case$samples), fixture(case$dets), ages, case$n,
    fixture(case$depths), case$m, case$records, case$minimum_age, outliers)),
    console)
  c(ages = file_md5(ages), outliers = file_md5(outliers),
    console = file_md5(console))
}

for (name in names(regression_cases)) {
  test_that(paste("predict reproduces its regression run", name), {
    sums <- run_regression_case(regression_cases[[name]],
                                withr::local_tempdir())
    for (part in names(sums)) {
      expect_same_bytes(sums[[part]],
                       fixture_md5(sprintf("%s_%s.txt", name, part), "prediction.md5"))
    }
  })
}
