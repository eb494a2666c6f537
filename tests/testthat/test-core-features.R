# Hiatuses and boundaries: cores simulated with the feature, fitted with
# and without it declared.

# Radiocarbon dates of a core of known calendar ages (cal BP) at `depth`.
dates_of <- function(true, depth, seed, error = 30) {
  curve <- sedalith:::chronology_curve("intcal20")
  cal <- seq(-5, 26000)
  withr::with_seed(seed, {
    c14 <- stats::approx(cal, curve$c14, true)$y
    sd <- stats::approx(cal, curve$sd, true)$y
    data.frame(id = paste0("D", seq_along(depth)),
               age = round(stats::rnorm(length(depth), c14, sqrt(sd^2 + error^2))),
               error = error, depth = depth)
  })
}

covers <- function(draws, truth) {
  q <- apply(draws, 2, stats::quantile, c(0.025, 0.975))
  truth >= q[1, ] & truth <= q[2, ]
}

test_that("a hiatus is found, its gap covered, and the ages jump at its depth", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  depth <- seq(5, 100, by = 5)
  true_age <- function(z) ifelse(z < 52.5, 200 + 20 * z, 2200 + 20 * z)
  dates <- dates_of(true_age(depth), depth, seed = 5)
  fit <- fit_chronology(dates, hiatus = 52.5, hiatus_max = 5000, seed = 1)
  expect_identical(fit$hiatus, 52.5)
  d <- diagnose(fit)
  expect_true("gap[52.5]" %in% d$parameter)
  expect_true(all(d$rhat < 1.01 & d$ess_bulk > 400))
  gap <- sedalith:::chronology_gaps(fit)[, 1]
  expect_true(stats::quantile(gap, 0.025) < 2000 && stats::quantile(gap, 0.975) > 2000)
  expect_true(all(gap > 0 & gap < 5000))
  expect_gte(mean(covers(fit$ages, true_age(depth))), 0.9)
  between <- c(30, 50, 52, 52.4, 52.6, 53, 55, 75)
  p <- predict(fit, depths = between, seed = 2)
  expect_gte(mean(covers(p$ages, true_age(between))), 0.85)
  jump <- p$ages[, "52.6"] - p$ages[, "52.4"]
  expect_gt(stats::median(jump), 1500)
  expect_true(grepl("hiatus gap at 52.5 cm", paste(summary(fit)$accumulation$parameter, collapse = " ")))
  # Without the hiatus declared, the ages across it are not covered.
  plain <- fit_chronology(dates, seed = 1)
  q <- predict(plain, depths = between, seed = 2)
  expect_lt(mean(covers(q$ages, true_age(between))),
            mean(covers(p$ages, true_age(between))))
})

test_that("a boundary gives each section its own accumulation", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  depth <- seq(4, 100, by = 4)
  true_age <- function(z) ifelse(z < 50, 100 + 10 * z, 600 + 50 * (z - 50))
  dates <- dates_of(true_age(depth), depth, seed = 8)
  fit <- fit_chronology(dates, boundary = 50, seed = 3)
  rate <- fit$accumulation_rate
  expect_identical(dim(rate), c(6396L, 2L))
  expect_lt(stats::median(rate[, 1]), stats::median(rate[, 2]))
  s <- summary(fit)$accumulation
  expect_identical(s$parameter[1:2], c("accumulation rate (yr/cm), 4-50 cm",
                                       "accumulation rate (yr/cm), 50-100 cm"))
  d <- diagnose(fit)
  expect_true(all(c("accumulation_rate[1]", "dispersion[2]") %in% d$parameter))
  expect_gte(mean(covers(fit$ages, true_age(depth))), 0.9)
  between <- seq(6, 98, by = 8)
  expect_gte(mean(covers(predict(fit, depths = between, seed = 1)$ages,
                         true_age(between))), 0.85)
  expect_silent(plot(fit, type = "parameters"))
})

test_that("hiatuses and boundaries out of place are refused", {
  dates <- simulate_core(6, seed = 2)  # depths 5 to 30 cm
  cases <- list(
    list(list(hiatus = 40), "`hiatus` at 40 cm lies outside the dated range of the core \\(5 to 30 cm\\)"),
    list(list(hiatus = 5), "outside the dated range"),
    list(list(hiatus = 15), "The hiatus at 15 cm lies at the depth of a date"),
    list(list(hiatus = c(12, 12)), "`hiatus` lists depth 12 more than once"),
    list(list(hiatus = NA_real_), "`hiatus` must be finite depths in cm"),
    list(list(hiatus = 12, hiatus_max = -1), "`hiatus_max` must be positive numbers of years"),
    list(list(hiatus = c(12, 22), hiatus_max = c(1, 2, 3)), "one per hiatus \\(2\\)"),
    list(list(boundary = 0), "`boundary` at 0 cm lies outside"),
    list(list(hiatus = 12, boundary = 12), "Depth 12 cm is both a hiatus and a boundary"),
    list(list(hiatus = 12, sampler = "classic", chains = 1), "need the adaptive sampler"))
  for (case in cases) {
    args <- utils::modifyList(list(dates = dates, iterations = 500, burn_in = 200),
                              case[[1]])
    expect_error(do.call(fit_chronology, args), case[[2]])
  }
})
