# An independent transcription of the sampler in plain R: the same draws in
# the same order, the same targets and the same choice and cache rules. Its
# records and R's generator state must agree with the entry point exactly.

read_curve <- function(path) {
  m <- matrix(scan(path, quiet = TRUE), ncol = 2, byrow = TRUE)
  list(rc = m[, 1], sd = m[, 2])
}

r_rtruncn <- function(lower, upper) {
  g <- function(x) exp(-0.25 * (x * x)) / cos(atan(x))
  tL <- atan(lower)
  tU <- atan(upper)
  gL <- g(lower)
  gU <- g(upper)
  M <- if (gL > gU) gL else gU
  if (lower < 1 && upper > -1) M <- exp(-0.25) * 1.4142135623730951
  repeat {
    u <- runif(1)
    theta <- runif(1, tL, tU)
    x <- tan(theta)
    if (x * x <= -4 * log(M * sqrt(u) * cos(theta))) return(x)
  }
}

r_walk <- function(c, s, lo, hi) c + s * r_rtruncn((lo - c) / s, (hi - c) / s)

r_rat <- function(c, s, lo, hi, p) {
  (pnorm((hi - c) / s) - pnorm((lo - c) / s)) /
    (pnorm((hi - p) / s) - pnorm((lo - p) / s))
}

r_choose <- function(new_log, old_log, new_value, old_value, rat) {
  u <- runif(1)
  if (isTRUE(exp(new_log - old_log) * rat > u)) new_value else old_value
}

r_sampler <- function(curve, dets, iterations) {
  n <- nrow(dets)
  y <- dets$age / 1000
  e <- dets$error / 1000
  depth_diffs <- diff(dets$depth / 100)
  P1 <- dets$prior1
  P2 <- dets$prior2
  term <- function(i, a, j1, s1, j2, s2) {
    r <- trunc(1000 * a + 0.5) + 5 + 1
    dnorm(y[i], (curve$rc[r] + j1 * s1) + j2 * s2,
          sqrt(curve$sd[r]^2 + e[i]^2), log = TRUE)
  }
  accumulate <- function(total, d, m, phi) {
    for (j in seq_along(d)) {
      h <- depth_diffs[j]
      total <- total + log(sedalith:::kernel_dtweediep1(
        d[j], 1.2, m * h, phi / h^(1.2 - 1)))
    }
    total
  }
  st <- list(ages = sort(trunc(y * 1e6)) / 1e6, J1 = integer(n),
             S1 = numeric(n), J2 = integer(n), S2 = numeric(n), m = 5, d = 2)
  cache <- list(age = numeric(n), I1 = numeric(n), H1 = numeric(n),
                I2 = numeric(n), H2 = numeric(n), m = 0, d = 0)
  visit <- function(k, v) if (k <= 10) v else floor(runif(1, 0, n)) + 1
  record <- function() {
    paste0(paste0(sprintf("%f ", st$ages), collapse = ""),
           paste0(sprintf("%d ", st$J1), collapse = ""),
           paste0(sprintf("%f ", st$S1), collapse = ""),
           paste0(sprintf("%d ", st$J2), collapse = ""),
           paste0(sprintf("%f ", st$S2), collapse = ""),
           sprintf("%f %f ", st$m, st$d))
  }
  shift_kind <- function(kind, k) {
    J <- if (kind == 1) "J1" else "J2"
    S <- if (kind == 1) "S1" else "S2"
    I <- if (kind == 1) "I1" else "I2"
    H <- if (kind == 1) "H1" else "H2"
    P <- if (kind == 1) P1 else P2
    scale <- if (kind == 1) 1.4142135623730951 else 10
    with_kind <- function(i, j, s) {
      if (kind == 1) term(i, st$ages[i], j, s, st$J2[i], st$S2[i])
      else term(i, st$ages[i], st$J1[i], st$S1[i], j, s)
    }
    for (v in seq_len(n)) {  # indicators
      i <- visit(k, v)
      flip <- if (st[[J]][i] == 0) 1L else 0L
      target <- function(j) with_kind(i, j, st[[S]][i]) +
        (j * log(P[i]) + (1 - j) * log(1 - P[i]))
      if (k == 0) cache[[I]][i] <<- target(st[[J]][i])
      prop <- target(flip)
      st[[J]][i] <<- as.integer(r_choose(prop, cache[[I]][i], flip, st[[J]][i], 1))
      if (st[[J]][i] == flip) cache[[I]][i] <<- prop
    }
    for (v in seq_len(n)) {  # shifts
      i <- visit(k, v)
      s <- scale * e[i]
      target <- function(x) with_kind(i, st[[J]][i], x) + dnorm(x, 0, s, log = TRUE)
      if (k == 0) cache[[H]][i] <<- target(st[[S]][i])
      if (st[[J]][i] != 1) next
      lo <- -st$ages[i]
      hi <- 26 - st$ages[i]
      cur <- st[[S]][i]
      p <- r_walk(cur, s, lo, hi)
      rat <- r_rat(cur, s, lo, hi, p)
      prop <- target(p)
      st[[S]][i] <<- r_choose(prop, cache[[H]][i], p, cur, rat)
      if (st[[S]][i] == p) cache[[H]][i] <<- prop
    }
  }
  prior <- function(x) dgamma(1 / x, shape = 0.01, scale = 100, log = TRUE)
  records <- character()
  for (k in seq_len(iterations) - 1) {
    records <- c(records, record())
    for (v in seq_len(n)) {  # ages
      i <- visit(k, v)
      lo <- if (i == 1) 0 else st$ages[i - 1]
      hi <- if (i == n) 26 else st$ages[i + 1]
      cur <- st$ages[i]
      p <- r_walk(cur, 0.1, lo, hi)
      prop_ages <- st$ages
      prop_ages[i] <- p
      rat <- r_rat(cur, 0.1, lo, hi, p)
      j <- st$J1[i]; s1 <- st$S1[i]; j2 <- st$J2[i]; s2 <- st$S2[i]
      if (k == 0) {
        cache$age[i] <- accumulate(term(i, cur, j, s1, j2, s2),
                                   diff(st$ages), st$m, st$d)
      }
      prop <- accumulate(term(i, p, j, s1, j2, s2), diff(prop_ages), st$m, st$d)
      st$ages[i] <- r_choose(prop, cache$age[i], p, cur, rat)
      if (st$ages[i] == p) cache$age[i] <- prop
    }
    shift_kind(1, k)
    shift_kind(2, k)
    m <- st$m
    p <- r_walk(m, 0.5, 0, 1e7)
    rat <- r_rat(m, 0.5, 0, 1e7, p)
    if (k == 0) cache$m <- accumulate(0, diff(st$ages), m, st$d) + prior(m)
    prop <- accumulate(0, diff(st$ages), p, st$d) + prior(p)
    st$m <- r_choose(prop, cache$m, p, m, rat)
    if (st$m == p) cache$m <- prop
    d <- st$d
    p <- r_walk(d, 0.01, 0, 1e7)
    rat <- r_rat(d, 0.01, 0, 1e7, p)
    if (k == 0) cache$d <- accumulate(0, diff(st$ages), st$m, d) + prior(d)
    prop <- accumulate(0, diff(st$ages), st$m, p) + prior(p)
    st$d <- r_choose(prop, cache$d, p, d, rat)
    if (st$d == p) cache$d <- prop
  }
  list(records = records, state = st)
}

test_that("an R transcription of the sampler draws and decides alike", {
  curve <- read_curve(fixture("curve_intcal20_26k.txt"))
  # High outlier priors, so that indicators flip and shifts move early on;
  # radiocarbon ages out of depth order, so that the sort matters.
  cores <- list(
    data.frame(age = c(2545, 2390, 3793), error = c(40, 45, 46),
               depth = c(20, 55.5, 80), prior1 = c(0.4, 0.3, 0.5),
               prior2 = c(0.2, 0.35, 0.1)),
    data.frame(age = c(1200, 1650), error = c(30, 35), depth = c(5, 37),
               prior1 = c(0.45, 0.3), prior2 = c(0.25, 0.4)))
  iterations <- 14  # 0 to 10 in depth order, then random visits
  for (core in cores) {
    n <- nrow(core)
    dets <- write_determinations(core$age, core$error, depth = core$depth,
                                 prior1 = core$prior1, prior2 = core$prior2)
    out <- withr::local_tempfile()
    withr::local_seed(17)
    capture_console(sedalith_c(dets, out, n, iterations, -1, 100, 1))
    seed_after_c <- .Random.seed
    set.seed(17)
    r <- r_sampler(curve, core, iterations)
    expect_identical(readLines(out), r$records)
    expect_identical(.Random.seed, seed_after_c)
    # The run did exercise the outlier model.
    recs <- read_records(out, n)
    expect_true(any(recs$J1 == 1) && any(recs$J2 == 1))
    expect_true(any(recs$S1 != 0) && any(recs$S2 != 0))
  }
})
