# Hiatuses and boundaries: cores simulated with the feature, fitted with
# and without it declared.

# Radiocarbon dates of a core of known calendar ages (cal BP) at `depth`.
dates_of <- function(true, depth, seed, error = 30) {
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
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
  expect_true(grepl("hiatus gap at 52.5 cm", paste(attr(attr(summary(fit), "parameters"), "labels"), collapse = " ")))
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
  s <- attr(summary(fit), "parameters")
  expect_identical(attr(s, "labels")[1:2], c("accumulation rate (yr/cm), 4-50 cm",
                                             "accumulation rate (yr/cm), 50-100 cm"))
  expect_identical(s$parameter[1:4], c("accumulation_rate_core[1]", "accumulation_rate_core[2]",
                                       "accumulation_rate[1]", "accumulation_rate[2]"))
  # The rate each section had: 10 and 50 yr/cm.
  expect_true(s$lower[1] < 10 && 10 < s$upper[1])
  expect_true(s$lower[2] < 50 && 50 < s$upper[2])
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

test_that("a core with no feature and the default priors is fitted and predicted as before", {
  # Sums of the draws of fits made before slumps, priors and depth units
  # existed, for the same seeds (those of the adaptive sampler recorded
  # again when its reading move and its ridge jump were added, and its
  # predictions when their bridges took a flat expected rate and when
  # intervals that hold no depth asked were no longer drawn; the classic
  # sampler's never).
  sum_text <- function(x) sprintf("%.17g", sum(x))
  core <- simulate_core(6, seed = 3)
  # The vague priors that were the default then.
  vague <- accumulation_prior("vague")
  vague_d <- dispersion_prior("vague")
  fit <- fit_chronology(core, iterations = 1500, burn_in = 500, seed = 11, chains = 2,
                        accumulation_prior = vague, dispersion_prior = vague_d)
  p <- predict(fit, depths = c(0, 7.5, 12, 31), seed = 4)
  h <- fit_chronology(core, iterations = 1500, burn_in = 500, seed = 11, chains = 1,
                      hiatus = 17.5, boundary = 22.5, accumulation_prior = vague,
                      dispersion_prior = vague_d)
  ph <- predict(h, depths = c(0, 7.5, 17.4, 17.6, 31), seed = 4)
  classic <- fit_chronology(core, iterations = 1500, burn_in = 500, thinning = 10,
                            seed = 11, chains = 1, sampler = "classic")
  pc <- predict(classic, depths = c(0, 7.5, 12, 31), seed = 4)
  expect_identical(
    c(sum_text(fit$ages), sum_text(fit$accumulation_rate), sum_text(fit$dispersion),
      sum_text(p$ages), sum_text(h$ages), sum_text(h$accumulation_rate),
      sum_text(ph$ages), sum_text(classic$ages), sum_text(pc$ages)),
    c("574319.85786351934", "4163.9907335726957", "37.258555355462846",
      "298670.25099999999", "276732.4309632128", "18355.873926271925",
      "201373.61900000001", "149090.51999999999", "75610.622000000003"))
  expect_identical(fit$priors$accumulation[[1]]$source, "vague")
  again <- fit_chronology(core, iterations = 1500, burn_in = 500, seed = 11, chains = 2,
                          accumulation_prior = list(vague), dispersion_prior = list(vague_d),
                          slump = NULL, depth_unit = "cm")
  expect_identical(again$chains, fit$chains)
})

test_that("a slump takes no time: it is removed from the depth scale and its depths have its base's age", {
  # 20 yr/cm, with a slump of 30 cm at 40-70 cm deposited at once.
  true_age <- function(z) 300 + 20 * (pmin(z, 40) + pmax(z - 70, 0))
  depth <- setdiff(seq(5, 130, by = 5), seq(45, 65, by = 5))
  dates <- dates_of(true_age(depth), depth, seed = 3)
  fit <- fit_chronology(dates, slump = data.frame(top = 40, bottom = 70), seed = 1)
  expect_identical(fit$dates$depth, depth)
  expect_identical(fit$slump, data.frame(top = 40, bottom = 70))
  # The dates at its top and bottom share a depth of the model.
  expect_identical(fit$structure$node_depth, unique(depth - ifelse(depth >= 70, 30, 0)))
  # The same fit as the core with the slump cut out by hand.
  cut <- transform(dates, depth = depth - ifelse(depth >= 70, 30, 0))
  expect_identical(fit_chronology(cut, seed = 1)$chains, fit$chains)
  expect_gte(mean(covers(fit$ages, true_age(depth))), 0.9)

  between <- c(20, 38, 40, 50, 62, 70, 72, 90, 112)
  p <- predict(fit, depths = between, seed = 2)
  for (inside in c("50", "62", "70")) {
    expect_identical(p$ages[, inside], p$ages[, "40"])
  }
  expect_gte(mean(covers(p$ages, true_age(between))), 0.85)
  expect_match(capture.output(print(fit)), "Slumps \\(deposited at once, removed from the depth scale\\): 40-70 cm", all = FALSE)

  # Without the slump, 30 cm of sediment must take some time: the ages
  # about it are pushed apart, their medians several times as far from the
  # truth (25 against 6.5 years on average over seeds 1 to 3; whether an
  # interval still reaches the truth at one depth or another depends on
  # the seed).
  plain <- fit_chronology(dates, seed = 1)
  q <- predict(plain, depths = between, seed = 2)
  off <- function(draws) mean(abs(apply(draws, 2, stats::median) - true_age(between)))
  expect_gt(off(q$ages), 2 * off(p$ages))
  expect_silent(plot(fit, prediction = p))
})

test_that("the classic sampler runs on the same depths with the slump cut out", {
  dates <- simulate_core(6, seed = 4)[1:4]  # depths 5 to 30 cm
  args <- list(iterations = 1500, burn_in = 500, thinning = 10, seed = 2,
               chains = 1, sampler = "classic")
  fit <- do.call(fit_chronology, c(list(dates, slump = cbind(16, 19)), args))
  cut <- transform(dates, depth = depth - ifelse(depth > 19, 3, 0))
  plain <- do.call(fit_chronology, c(list(cut), args))
  expect_identical(fit$ages, plain$ages)
  p <- predict(fit, depths = c(15, 16, 17.5, 19, 20), seed = 1)
  expect_identical(p$ages[, "17.5"], p$ages[, "16"])
  expect_identical(p$ages[, "19"], p$ages[, "16"])
  expect_identical(unname(predict(fit, depths = c(12, 20, 25), seed = 1)$ages),
                   unname(predict(plain, depths = c(12, 17, 22), seed = 1)$ages))
})

test_that("dates inside a slump are refused, or dropped, by name", {
  dates <- simulate_core(6, seed = 2)[1:4]  # S-1 to S-6 at 5 to 30 cm
  expect_error(fit_chronology(dates, slump = c(12, 22), iterations = 500, burn_in = 200),
               "2 dates lie inside a slump.*S-3 at 15 cm \\(slump 12-22 cm\\); S-4 at 20 cm \\(slump 12-22 cm\\).*slump_dates = \"drop\"")
  expect_message(
    fit <- fit_chronology(dates, slump = c(12, 22), slump_dates = "drop",
                          iterations = 500, burn_in = 200, seed = 1),
    "2 dates inside a slump are left out: S-3 at 15 cm")
  expect_identical(fit$dates$id, c("S-1", "S-2", "S-5", "S-6"))
  kept <- dates[-(3:4), ]
  expect_identical(fit$chains,
                   fit_chronology(kept, slump = c(12, 22), iterations = 500,
                                  burn_in = 200, seed = 1)$chains)
  # Dates at a slump's top and bottom share one depth of the model.
  edges <- fit_chronology(dates, slump = c(15, 20), iterations = 500,
                          burn_in = 200, seed = 1)
  expect_identical(edges$structure$node_of, c(1L, 2L, 3L, 3L, 4L, 5L))
  expect_error(fit_chronology(dates, slump = c(15, 20), sampler = "classic",
                              chains = 1, iterations = 500, burn_in = 200),
               "Dates S-3 and S-4 at 15 and 20 cm lie at the two ends of a slump")
})

test_that("slumps out of place are refused", {
  dates <- simulate_core(6, seed = 2)[1:4]  # depths 5 to 30 cm
  cases <- list(
    list(list(slump = c(20, 12)), "Slump 1 has its top \\(20 cm\\) at or below its bottom \\(12 cm\\)"),
    list(list(slump = c(12, 12)), "at or below its bottom"),
    list(list(slump = data.frame(top = c(6, 11), bottom = c(12, 14))),
         "The slumps at 6-12 cm and 11-14 cm overlap"),
    list(list(slump = rbind(c(21, 24), c(6, 12), c(11, 14))), "The slumps at 6-12 cm and 11-14 cm overlap"),
    list(list(slump = c(26, 40)), "The slump at 26-40 cm reaches below the deepest date \\(30 cm\\)"),
    list(list(slump = c(-1, 3)), "Slump 1 \\(-1-3 cm\\) starts above the top of the core"),
    list(list(slump = c(1, NA)), "must be finite depths in cm"),
    list(list(slump = 1:3), "`slump` must be a data frame \\(or a matrix\\) of two columns"),
    list(list(slump = data.frame(a = 1, b = 2, c = 3)), "it has 3 columns and no `top` and `bottom`"),
    list(list(slump = c(6, 9), slump_dates = "keep"), "`slump_dates` must be \"refuse\""),
    list(list(slump = c(16, 19), hiatus = 17), "`hiatus` at 17 cm lies within the slump at 16-19 cm"),
    list(list(slump = c(16, 19), boundary = 19), "`boundary` at 19 cm lies within the slump at 16-19 cm"),
    list(list(slump = c(4, 27), slump_dates = "drop"), "Fewer than 2 dates at different depths"))
  for (case in cases) {
    args <- utils::modifyList(list(dates = dates, iterations = 500, burn_in = 200),
                              case[[1]])
    expect_error(suppressMessages(do.call(fit_chronology, args)), case[[2]])
  }
})
