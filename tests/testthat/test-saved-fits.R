# Fits saved by sedalith 0.1.0 (as it was before iterations = "auto", the
# proper default priors, the reading move and the new bridges): an
# adaptive fit of two chains, one of calendar and radiocarbon dates with
# a hiatus and a prior given, and a classic one. They load, print, predict,
# plot and report with this version.
test_that("fits saved by version 0.1.0 load, print, predict, plot and report", {
  fits <- readRDS(test_path("fixtures", "fits_0.1.0.rds"))
  expect_identical(fits$version, "0.1.0")
  for (name in c("adaptive", "kinds", "classic")) {
    fit <- fits[[name]]
    expect_s3_class(fit, "sedalith_fit")
    expect_no_error(utils::capture.output(print(fit), print(summary(fit))))
    p <- predict(fit, seed = 1)
    expect_true(all(is.finite(p$ages)), label = name)
    expect_false(is.unsorted(p$summary$median), label = name)
    expect_no_error({
      grDevices::pdf(NULL)
      on.exit(grDevices::dev.off(), add = TRUE)
      plot(fit, prediction = p)
      plot(fit, type = "parameters")
    })
    parameters <- as.data.frame(fit, what = "parameters")
    expect_true(all(is.finite(parameters$median)), label = name)
    expect_no_error(posterior::as_draws_array(fit))
    expect_no_error(accumulation(fit))
    page <- withr::local_tempfile(fileext = ".html")
    expect_no_error(report(fit, page))
    expect_true(file.exists(page))
  }
})
