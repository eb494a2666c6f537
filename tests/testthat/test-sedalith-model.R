# The sampler recovers a chronology simulated from its own model: an age
# difference over depth difference h is 1 + Poisson(lambda) gamma(4, gamma)
# increments, with lambda = (m h)^0.8 / (0.8 phi_h), gamma = 0.2 phi_h
# (m h)^0.2 and phi_h = phi / h^0.2.

simulate_core <- function(curve, n, m, phi, top_age, error, outlier,
                          outlier_shift) {
  depth <- 10 + 15 * (seq_len(n) - 1)
  h <- diff(depth) / 100
  phi_h <- phi / h^0.2
  lambda <- (m * h)^0.8 / (0.8 * phi_h)
  gamma <- 0.2 * phi_h * (m * h)^0.2
  d <- vapply(seq_along(h), function(j) {
    sum(rgamma(1 + rpois(1, lambda[j]), shape = 4, scale = gamma[j]))
  }, numeric(1))
  true <- top_age + c(0, cumsum(d))
  row <- trunc(1000 * true + 0.5) + 5 + 1
  y <- 1000 * (curve[row, 1] + rnorm(n, 0, sqrt(curve[row, 2]^2 + error^2)))
  y <- round(y)
  y[outlier] <- y[outlier] + outlier_shift
  list(true = true, y = y, depth = depth)
}

test_that("posterior ages cover the true ages and the planted outlier is found", {
  curve <- matrix(scan(fixture("curve_intcal20_26k.txt"), quiet = TRUE),
                  ncol = 2, byrow = TRUE)
  n <- 12
  outlier <- 7
  covered95 <- covered68 <- 0
  for (seed in 1:2) {
    withr::local_seed(seed)
    core <- simulate_core(curve, n, m = 2, phi = 0.5, top_age = 0.8,
                          error = 0.04, outlier = outlier,
                          outlier_shift = 1500)
    expect_true(max(core$true) < 20)
    dets <- write_determinations(core$y, 40, depth = core$depth)
    out <- withr::local_tempfile()
    capture_console(sedalith_c(dets, out, n, 15000, 3000, 5000, 10))
    r <- read_records(out, n)
    expect_equal(nrow(r$ages), 1199)  # k = 3010, 3020, ..., 14990
    q <- apply(r$ages, 2, quantile, c(0.025, 0.16, 0.84, 0.975))
    good <- setdiff(seq_len(n), outlier)
    t <- core$true[good]
    covered95 <- covered95 + sum(t >= q[1, good] & t <= q[4, good])
    covered68 <- covered68 + sum(t >= q[2, good] & t <= q[3, good])
    outlying <- colMeans(r$J1 == 1 | r$J2 == 1)
    expect_gt(outlying[outlier], 0.9)
    expect_true(all(outlying[good] < 0.25))
  }
  # 22 true ages: about 21 inside the 95% intervals, about 15 inside the 68%.
  expect_gte(covered95, 18)
  expect_gte(covered68, 9)
  expect_lte(covered68, 20)
})
