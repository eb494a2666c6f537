# The adaptive sampler's model terms against direct sums and the classic
# kernels.

log_accumulation <- function(y, h, m, d, model = 0L) {
  .Call("sl_adaptive_log_accumulation", as.double(y), as.double(h),
        as.double(m), as.double(d), as.integer(model), PACKAGE = "sedalith")
}

# ln of the at-least-one-increment density as the sum over the Poisson
# count, term by term on the log scale.
direct_log_density <- function(y, h, m, d, terms = 4000) {
  lambda <- m^0.8 * h / (0.8 * d)
  scale <- 0.2 * d * m^0.2
  n <- 0:terms
  t <- stats::dpois(n, lambda, log = TRUE) +
    stats::dgamma(y, 4 * (n + 1), scale = scale, log = TRUE)
  max(t) + log(sum(exp(t - max(t))))
}

test_that("the accumulation density is the exact sum over the increments", {
  cases <- expand.grid(y = c(0.003, 0.05, 0.4, 2, 9), h = c(0, 1e-9, 0.01, 0.05, 1),
                       m = c(0.05, 1, 4), d = c(0.01, 0.3, 2))
  got <- log_accumulation(cases$y, cases$h, cases$m, cases$d)
  want <- mapply(direct_log_density, cases$y, cases$h, cases$m, cases$d)
  expect_equal(got, want, tolerance = 1e-10)
  # The classic sampler's density agrees to its own precision (a difference
  # quotient good to about six digits) where the Poisson mean allows it.
  m <- 2; d <- 1.5; h <- 0.5; y <- c(0.4, 1, 2.5)
  classic <- sedalith:::kernel_dtweediep1(y, 1.2, m * h, d / h^(1.2 - 1))
  expect_equal(log_accumulation(y, h, m, d), log(classic), tolerance = 1e-5)
  # Outside the support.
  expect_identical(log_accumulation(c(0, -1, 1, 1), 0.1, c(1, 1, 0, 1),
                                    c(1, 1, 1, -1)), rep(-Inf, 4))
  # Large Poisson means (small dispersions) sum many terms.
  expect_equal(log_accumulation(5, 1, 5, 1e-3),
               direct_log_density(5, 1, 5, 1e-3, terms = 60000),
               tolerance = 1e-8)
})

test_that("errors raised by the adaptive sampler carry no internal call", {
  core <- simulate_core(4, seed = 1)
  curve <- sedalith:::curve_window(sedalith:::curve_resolve("intcal20"))
  table <- sedalith:::chronology_dates(core, c(0.05, 0.001), curve)
  e <- tryCatch(sedalith:::adaptive_sample(
    table, curve, 500, 200, 5,
    start = list(ages = rev(core$true_age), accumulation_rate = 10,
                 dispersion = 1)), error = identity)
  expect_match(conditionMessage(e), "starting ages must increase with depth")
  expect_null(conditionCall(e))
})
