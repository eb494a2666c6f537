test_that("calibrate reproduces the reference run byte for byte", {
  out <- withr::local_tempfile()
  withr::local_seed(1)
  console <- capture_console(run_calibrate(
    fixture("curve_intcal20_26k.txt"), fixture("core_n3.txt"), out, 3))
  expect_identical(console, readLines(fixture("calibrate_n3_console.txt")))
  expect_same_bytes(file_md5(out), golden_md5("calibrate_n3_out.txt"))
})

# The chain's stationary distribution on a fine grid of calendar ages
# (years BP). Proposals outside -5..26000 years are drawn again and the
# acceptance test uses the likelihood ratio alone, so the chain settles on
# the likelihood times the probability that a proposal from an age lands
# inside the allowed range; away from the two ends that factor is 1 and
# this is the posterior of the determination. `step` is the grid spacing.
chain_target <- function(curve, y, e, bounded = TRUE, step = 0.1) {
  years <- seq(-5 + step / 2, 26000 - step / 2, by = step)
  age <- years / 1000
  row <- trunc(1000 * age + 0.5) + 5 + 1
  loglik <- dnorm(y / 1000, curve$radiocarbon[row],
                  sqrt(curve$sd[row]^2 + (e / 1000)^2), log = TRUE)
  weight <- exp(loglik - max(loglik))
  if (bounded) weight <- weight * (pnorm((26 - age) / 0.1) -
                                   pnorm((-0.005 - age) / 0.1))
  list(upper = years + step / 2, cdf = cumsum(weight) / sum(weight))
}

target_quantile <- function(target, p) {
  stats::approx(target$cdf, target$upper, xout = p, ties = "ordered")$y
}

test_that("calibrated ages follow the exact distribution of each chain", {
  # A young date against the lower end, one on the Hallstatt plateau, and
  # one whose ages reach the 26 kyr end of the curve.
  cases <- data.frame(age = c(150, 2450, 21700), error = c(30, 35, 120))
  probs <- c(0.01, 0.025, 0.1, 0.25, 0.5, 0.75, 0.9, 0.975, 0.99)
  # The thinned chains are autocorrelated: their quantiles scatter by a
  # year or two between seeds. The tolerance is generous for that, and
  # small next to what sets the ends of the range apart (below).
  tolerance <- 10

  curve <- read_curve_file()
  dets <- write_determinations(cases$age, cases$error)
  out <- withr::local_tempfile()
  withr::local_seed(11)
  run_calibrate(fixture("curve_intcal20_26k.txt"), dets, out, nrow(cases),
                quiet = TRUE)
  samples <- as.matrix(utils::read.table(out)) * 1000

  for (j in seq_len(nrow(cases))) {
    exact <- target_quantile(chain_target(curve, cases$age[j], cases$error[j]),
                             probs)
    observed <- unname(stats::quantile(samples[, j], probs))
    expect_lt(max(abs(observed - exact)), tolerance,
              label = sprintf("largest quantile difference for %d +- %d",
                              cases$age[j], cases$error[j]))
  }

  # The redrawing at the ends matters: for the young date the median of
  # the plain posterior lies well outside the tolerance.
  plain <- chain_target(curve, cases$age[1], cases$error[1], bounded = FALSE)
  bounded <- chain_target(curve, cases$age[1], cases$error[1])
  expect_gt(abs(target_quantile(plain, 0.5) - target_quantile(bounded, 0.5)),
            2 * tolerance)

  # Layout: one line per kept iteration, three "%lf " fields each.
  lines <- readLines(out)
  expect_length(lines, (500000 - 50000) / 5 - 1)
  expect_true(all(grepl("^(-?[0-9]+\\.[0-9]{6} ){3}$", lines)))
  bytes <- readBin(out, "raw", file.size(out))
  expect_identical(bytes[length(bytes)], charToRaw("\n"))
})

# The chain of calibrate in plain R: per iteration, per determination, a
# normal proposal drawn again until inside the allowed range, the
# likelihood of the current age at iteration 0, that of the proposal, one
# uniform draw and the acceptance test, the carried likelihood.
transcribed_calibrate <- function(curve, y, e) {
  age <- y
  loglik <- numeric(length(y))
  sds <- lapply(e, function(ej) sqrt(curve$sd^2 + ej^2))
  lines <- character((500000 - 50000) / 5 - 1)
  k <- 0L
  for (t in 0:499999) {
    if (t > 50000 && t %% 5 == 0) {
      k <- k + 1L
      lines[k] <- paste(sprintf("%f ", age), collapse = "")
    }
    for (j in seq_along(y)) {
      repeat {
        x <- rnorm(1, age[j], 0.1)
        if (!(x < -0.005 || x > 26)) break
      }
      s <- sds[[j]]
      if (t == 0) {
        row <- trunc(1000 * age[j] + 0.5) + 5 + 1
        loglik[j] <- dnorm(y[j], curve$radiocarbon[row], s[row], log = TRUE)
      }
      row <- trunc(1000 * x + 0.5) + 5 + 1
      proposed <- dnorm(y[j], curve$radiocarbon[row], s[row], log = TRUE)
      u <- runif(1)
      if (exp(proposed - loglik[j]) > u) age[j] <- x
      if (age[j] == x) loglik[j] <- proposed
    }
  }
  lines
}

test_that("a plain R transcription of the chain reproduces calibrate exactly", {
  skip_on_cran()  # long: runs in the test command and CI, not in R CMD check
  # Two chains sharing the stream, each pressed against one end of the
  # range so that proposals are drawn again. About 20 s of R loops.
  y <- c(150, 21700)
  e <- c(30, 120)
  dets <- write_determinations(y, e)
  out <- withr::local_tempfile()
  withr::local_seed(7)
  run_calibrate(fixture("curve_intcal20_26k.txt"), dets, out, 2, quiet = TRUE)
  after_core <- .Random.seed

  set.seed(7)
  expected <- withr::local_tempfile()
  lines <- transcribed_calibrate(read_curve_file(), y / 1000, e / 1000)
  con <- file(expected, "wb")
  writeLines(lines, con, sep = "\n", useBytes = TRUE)
  close(con)

  expect_identical(file_md5(out), file_md5(expected))
  expect_identical(.Random.seed, after_core)
})

test_that("with no determinations every message is shown and every line is empty", {
  dets <- write_determinations(numeric(0), numeric(0))
  out <- withr::local_tempfile()
  withr::local_seed(1)
  before <- .Random.seed
  console <- capture_console(run_calibrate(fixture("curve_intcal20_26k.txt"),
                                           dets, out, 0))
  expect_identical(console, readLines(fixture("calibrate_n3_console.txt")))
  expect_identical(readBin(out, "raw", file.size(out) + 1),
                   rep(charToRaw("\n"), (500000 - 50000) / 5 - 1))
  expect_identical(.Random.seed, before)
})

test_that("starting ages at both ends of the curve are accepted", {
  dets <- write_determinations(c(-5, 26000), c(30, 30))
  out <- withr::local_tempfile()
  withr::local_seed(5)
  run_calibrate(fixture("curve_intcal20_26k.txt"), dets, out, 2, quiet = TRUE)
  ages <- as.matrix(utils::read.table(out))
  expect_identical(dim(ages), c(89999L, 2L))
  expect_true(all(ages >= -0.005 & ages <= 26))
})
