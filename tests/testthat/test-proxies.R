# Proxies on the age scale: a simulated core whose true ages are known at
# every proxy depth, a proxy that is a sine of the true age, and a short fit.

# simulate_core() draws the years of every 1 cm slice first, so two calls
# with one seed and one deepest depth share the core's true ages: the second
# gives them at the proxy depths.
proxy_core <- local({
  core <- simulate_core(12, accumulation_rate = 30, seed = 3)
  depths <- sort(unique(c(seq(0.5, 59.5, by = 1), core$depth)))
  truth <- simulate_core(length(depths), depth = depths,
                         accumulation_rate = 30, seed = 3)
  period <- 600
  list(core = core, depths = depths, true_age = truth$true_age,
       period = period,
       proxy = data.frame(depth = depths,
                          value = sin(2 * pi * truth$true_age / period)),
       fit = fit_chronology(core[1:4], iterations = 1000, burn_in = 200,
                            thinning = 5, seed = 1))
})

test_that("the simulated proxy depths share the core's true ages", {
  p <- proxy_core
  expect_equal(p$true_age[match(p$core$depth, p$depths)], p$core$true_age)
})

test_that("proxy ages cover the true ages and put the proxy's peaks at their ages", {
  p <- proxy_core
  ages <- proxy_ages(p$fit, p$depths, seed = 2)
  expect_s3_class(ages, "data.frame")
  expect_named(ages, c("depth", "median", "mean", "lower", "upper"))
  expect_identical(attr(ages, "prob"), 0.95)
  expect_equal(ages$depth, p$depths)
  inside <- p$true_age >= ages$lower & p$true_age <= ages$upper
  # 95% intervals from a short fit: nearly every true age inside.
  expect_gt(mean(inside), 0.85)
  expect_true(all(diff(ages$median) >= 0))

  # The samples at the proxy's peaks (local maxima down the core) against
  # the true ages of the sine's peaks: each within its interval's
  # half-width, widened by the spacing of the samples in age.
  v <- p$proxy$value
  n <- length(v)
  peaks <- which(v[-c(1, n)] > v[-c(n - 1, n)] & v[-c(1, n)] > v[-(1:2)]) + 1
  expect_gte(length(peaks), 2)
  true_peaks <- p$period * (seq(0, 10) + 0.25)
  spacing <- max(diff(p$true_age))
  for (j in peaks) {
    nearest <- true_peaks[which.min(abs(true_peaks - p$true_age[j]))]
    half <- (ages$upper[j] - ages$lower[j]) / 2
    expect_lt(abs(ages$median[j] - nearest), half + spacing)
  }
})

test_that("the ghost of a proxy follows the proxy on the age scale", {
  p <- proxy_core
  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  on.exit({ grDevices::dev.off(); unlink(path) })
  shown <- plot_proxies(p$fit, p$proxy, "value", units = "a.u.", seed = 2)
  g <- shown$ghost
  expect_length(g$x, 200)
  expect_equal(dim(g$z), c(length(g$x), length(g$y)))
  expect_equal(max(g$z, na.rm = TRUE), 1)
  # Per age, the mean value the ghost shows, against the sine at that age.
  z <- g$z
  z[is.na(z)] <- 0
  covered <- rowSums(z) > 0
  shown_value <- (z %*% g$y)[covered] / rowSums(z)[covered]
  truth <- sin(2 * pi * g$x[covered] / p$period)
  expect_gt(cor(shown_value, truth), 0.8)
  expect_equal(shown$ages, proxy_ages(p$fit, p$depths, seed = 2))
  expect_equal(shown$values, p$proxy$value)

  interval <- plot_proxies(p$fit, p$proxy, "value", type = "interval",
                           prob = 0.68, seed = 2)
  expect_null(interval$ghost)
  expect_identical(attr(interval$ages, "prob"), 0.68)
})

test_that("proxy ages from a fit are its predicted ages, row for row", {
  fit <- proxy_core$fit
  depths <- c(12, 3, 12, 40.5)
  ages <- proxy_ages(fit, depths, prob = 0.8, seed = 5)
  predicted <- predict(fit, depths = depths, seed = 5)$ages
  draws <- attr(ages, "draws")
  expect_equal(unname(draws), unname(predicted[, c(2, 1, 2, 3)]))
  expect_identical(colnames(draws), c("12", "3", "12", "40.5"))
  expect_equal(ages$median, unname(apply(draws, 2, median)))
  expect_equal(ages$mean, unname(colMeans(draws)))
  expect_equal(ages$lower, unname(apply(draws, 2, quantile, 0.1)))
  expect_equal(ages$upper, unname(apply(draws, 2, quantile, 0.9)))
})

test_that("proxy ages from a prediction interpolate each draw between its depths", {
  prediction <- predict(proxy_core$fit, depths = c(0, 10, 20, 30), seed = 1)
  a <- prediction$ages
  ages <- proxy_ages(prediction, c(10, 25, 0, 30, 12.5))
  draws <- attr(ages, "draws")
  expect_equal(unname(draws[, 1]), unname(a[, 2]))
  expect_equal(unname(draws[, 2]), unname((a[, 3] + a[, 4]) / 2))
  expect_equal(unname(draws[, 3]), unname(a[, 1]))
  expect_equal(unname(draws[, 4]), unname(a[, 4]))
  expect_equal(unname(draws[, 5]), unname(0.75 * a[, 2] + 0.25 * a[, 3]))
  one <- predict(proxy_core$fit, depths = 15, seed = 1)
  expect_equal(unname(attr(proxy_ages(one, c(15, 15)), "draws")),
               unname(one$ages[, c(1, 1)]))
})

test_that("proxy ages print with their level and write to CSV", {
  ages <- proxy_ages(proxy_core$fit, c(5, 15.5), seed = 1)
  expect_output(print(ages), "Calendar ages \\(cal BP\\) of 2 proxy depths \\(cm\\): median, mean and the 95% central interval")
  table <- as.data.frame(ages)
  expect_identical(class(table), "data.frame")
  expect_identical(attr(table, "prob"), 0.95)
  path <- tempfile(fileext = ".csv")
  on.exit(unlink(path))
  utils::write.csv(table, path, row.names = FALSE)
  expect_equal(utils::read.csv(path), table, ignore_attr = TRUE)
  long <- as.data.frame(ages, draws = TRUE)
  draws <- attr(ages, "draws")
  expect_named(long, c("chain", "iteration", "depth", "value"))
  expect_equal(nrow(long), length(draws))
  expect_equal(long$value[long$depth == 15.5], unname(draws[, 2]))
  chains <- proxy_core$fit$settings$chains
  expect_identical(long$chain[long$depth == 5],
                   rep(seq_len(chains), each = nrow(draws) / chains))
  expect_identical(long$iteration[long$depth == 5],
                   rep(seq_len(nrow(draws) / chains), chains))
})

test_that("bad proxy arguments are refused with what to do", {
  fit <- proxy_core$fit
  prediction <- predict(fit, depths = c(0, 10, 20), seed = 1)
  data <- data.frame(depth = c(1, 2, 3), value = c(1, 2, 3),
                     name = c("a", "b", "c"))
  cases <- list(
    list(quote(proxy_ages(fit$dates, 1)), "fitted by fit_chronology"),
    list(quote(proxy_ages(fit, c(1, -1))), "0 cm or more; element 2 is not"),
    list(quote(proxy_ages(fit, c(1, NA, 3))), "element 2 is not"),
    list(quote(proxy_ages(fit, "10")), "numeric vector of depths"),
    list(quote(proxy_ages(fit, 1, prob = 1)), "strictly between 0 and 1"),
    list(quote(proxy_ages(fit, 1, prob = c(0.1, 0.9))), "single probability"),
    list(quote(proxy_ages(prediction, c(5, 25))), "from 0 to 20 cm, and 25 cm lies outside"),
    list(quote(proxy_ages(prediction, 5, coring_year = 2000)), "a prediction has its settings"),
    list(quote(plot_proxies(fit, as.list(data), "value")), "must be a data frame"),
    list(quote(plot_proxies(fit, data, "d13C")), "\"d13C\" is not a column of `data`"),
    list(quote(plot_proxies(fit, data, "value", depth = "cm")), "\"cm\" is not a column"),
    list(quote(plot_proxies(fit, data, "name")), "\"name\" of `data` must be numeric"),
    list(quote(plot_proxies(fit, data[c(1, NA), ], "value")), "at least two samples"),
    list(quote(plot_proxies(fit, data, "value", type = "band")), "should be one of")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("samples without a depth or a value are left out of the plot", {
  data <- proxy_core$proxy[1:10, ]
  data$value[3] <- NA
  data$depth[7] <- NA
  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  on.exit({ grDevices::dev.off(); unlink(path) })
  shown <- plot_proxies(proxy_core$fit, data, "value", seed = 1,
                        type = "interval")
  expect_equal(shown$ages$depth, data$depth[-c(3, 7)])
  expect_equal(shown$values, data$value[-c(3, 7)])
})
