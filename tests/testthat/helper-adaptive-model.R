# The chronology model written out in plain R, for checking the adaptive
# sampler's draws against answers computed without its code: the date
# likelihood per calendar-year row of the annual curve, the accumulation
# density of an age difference, exact grid posteriors of short cores, draws
# of cores from the model, and the statistics the checks compare.
#
# Units as the model takes them: ages in kyr BP, depths in m, accumulation
# mean m in kyr per m; R-facing values (tables, fits) in years and cm.

# Calendar year of the first row of the annual curve.
model_first_year <- -5

# ln of the likelihood of a radiocarbon age y (years) with error e, given
# its calendar age in each row of `curve`: a four-part normal mixture over
# the outlier indicators (shift sd sqrt(2) e for kind 1, 10 e for kind 2).
# With `kind1 = TRUE`, the posterior probability of a kind-1 outlier per
# row instead.
model_date_terms <- function(y, e, prior1, prior2, curve, kind1 = FALSE) {
  base <- curve$sd^2 + e^2
  extra <- c(0, 2 * e^2, 100 * e^2, 102 * e^2)
  weight <- c((1 - prior1) * (1 - prior2), prior1 * (1 - prior2),
              (1 - prior1) * prior2, prior1 * prior2)
  parts <- vapply(1:4, function(k) {
    log(weight[k]) + stats::dnorm(y, curve$c14, sqrt(base + extra[k]), log = TRUE)
  }, numeric(length(base)))
  top <- apply(parts, 1L, max)
  total <- top + log(rowSums(exp(parts - top)))
  if (kind1) return(rowSums(exp(parts[, c(2, 4)] - total)))
  total
}

# The Poisson mean and the gamma scale of the accumulation increments over
# a depth difference h (m) for mean m and dispersion d.
model_increments <- function(h, m, d) {
  list(lambda = m^0.8 * h / (0.8 * d), scale = 0.2 * d * m^0.2)
}

# Poisson counts that carry all but a negligible share of the mass.
model_counts <- function(lambda) {
  0:max(10, stats::qpois(1e-17, lambda, lower.tail = FALSE) + 10)
}

# Density of an age difference x (kyr): 1 + N gamma increments of shape 4.
model_accumulation <- function(x, h, m, d) {
  p <- model_increments(h, m, d)
  n <- model_counts(p$lambda)
  w <- stats::dpois(n, p$lambda)
  vapply(x, function(xi) {
    if (xi <= 0) return(0)
    sum(w * stats::dgamma(xi, shape = 4 * (n + 1), scale = p$scale))
  }, numeric(1))
}

# The mixture of gamma laws of an age difference over h (m): the weights,
# shapes and scale of its components. The Tweedie model ("tweedie"): 1 + N
# increments of shape 4, N Poisson; the gamma process ("gamma"): one gamma
# of shape m^0.8 h / d and scale d m^0.2 (the same mean m h and variance
# d m^1.2 h per depth as the Tweedie model without its extra increment).
model_mixture <- function(h, m, d, model = "tweedie") {
  if (model == "gamma") {
    return(list(weight = 1, shape = m^0.8 * h / d, scale = d * m^0.2))
  }
  p <- model_increments(h, m, d)
  n <- model_counts(p$lambda)
  list(weight = stats::dpois(n, p$lambda), shape = 4 * (n + 1), scale = p$scale)
}

# Cell-pair weights of an age difference over a grid of cells of `width`
# years: W[k + 1] is the probability density, averaged over two cells k
# cells apart, of the younger lying in the first and the older in the
# second, for k = 0 .. K (per kyr^2, times the cell width in kyr: the
# mass of the pair of cells divided by one cell's width). Exact, from the
# second antiderivative of the density,
#   Phi2(x) = sum_N P(N) [x G(x; s) - s scale G(x; s + 1)],
# G the gamma distribution function of shape s = 4 (N + 1); under the
# gamma process (`model` "gamma") the one term of its shape.
model_cell_weights <- function(K, h, m, d, width = 1, model = "tweedie") {
  p <- model_mixture(h, m, d, model)
  w <- p$weight
  shape <- p$shape
  omega <- width / 1000
  # Beyond the largest difference of any weight the second differences
  # vanish: the distribution function is 1 there.
  reach <- stats::qgamma(1e-17, max(shape), scale = p$scale, lower.tail = FALSE)
  top <- min(K, ceiling(reach / omega) + 1)
  x <- pmax((-1:(top + 1)) * omega, 0)
  phi2 <- colSums(w * outer(shape, x, function(s, v) {
    v * stats::pgamma(v, s, scale = p$scale) -
      s * p$scale * stats::pgamma(v, s + 1, scale = p$scale)
  }))
  k <- seq_len(top + 1) + 1  # index of k * omega in x, k = 0 .. top
  c(pmax(phi2[k + 1] - 2 * phi2[k] + phi2[k - 1], 0) / omega,
    numeric(K - top))
}

# Cell-pair weights, as model_cell_weights() gives them, of the gap of a
# hiatus: an age difference uniform between 0 and `most` years, whose
# second antiderivative is x^2 / (2 g) up to g and x - g / 2 beyond.
model_gap_weights <- function(K, most, width = 1) {
  omega <- width / 1000
  g <- most / 1000
  x <- pmax((-1:(K + 1)) * omega, 0)
  phi2 <- ifelse(x <= g, x^2 / (2 * g), x - g / 2)
  k <- seq_len(K + 1) + 1
  pmax(phi2[k + 1] - 2 * phi2[k] + phi2[k - 1], 0) / omega
}

# Exact posterior of the calendar ages of a short core on a grid of annual
# cells (the likelihood is constant within a curve row) from `years[1]` to
# `years[2]` cal BP, with m and d given: forward and backward sums along
# the core. `loglik` is a list of per-row log likelihoods (one per dated
# depth: the sum of its dates' from model_date_terms, or 0 for a depth
# without dates), rows from calendar year `first_year`; `h` the depth
# differences (m); or in place of m and d, `weights`, one vector of
# cell-pair weights per interval. Returns the cell years, the marginal
# masses (one column per depth) and the log of the evidence up to a
# constant that depends on neither m nor d. `model` names the
# accumulation model (model_mixture()).
model_grid_posterior <- function(loglik, h, m, d, years, weights = NULL,
                                 first_year = model_first_year,
                                 model = "tweedie") {
  cells <- seq(years[1], years[2])
  rows <- cells - first_year + 1
  n <- length(loglik)
  G <- length(cells)
  K <- G - 1
  like <- lapply(loglik, function(l) if (length(l) == 1L) rep(l, G) else l[rows])
  shift <- vapply(like, max, numeric(1))
  like <- Map(function(l, s) exp(l - s), like, shift)
  if (is.null(weights)) {
    weights <- lapply(h, function(hj) model_cell_weights(K, hj, m, d, model = model))
  }
  # Linear convolutions by the fast Fourier transform (rounding leaves
  # values near 1e-16 of the largest, far below anything compared).
  size <- stats::nextn(2 * G)
  pad <- function(x) c(x, numeric(size - length(x)))
  transforms <- lapply(weights, function(w) stats::fft(pad(w)))
  convolve_up <- function(x, j) {  # y[b] = sum_k x[b - k] w[k]
    y <- Re(stats::fft(stats::fft(pad(x)) * transforms[[j]], inverse = TRUE))
    pmax(y[seq_len(G)] / size, 0)
  }
  convolve_down <- function(x, j) {  # y[a] = sum_k w[k] x[a + k]
    rev(convolve_up(rev(x), j))
  }
  alpha <- vector("list", n)
  scale <- numeric(n)
  alpha[[1]] <- like[[1]]
  scale[1] <- sum(alpha[[1]])
  alpha[[1]] <- alpha[[1]] / scale[1]
  for (j in seq_len(n - 1)) {
    a <- like[[j + 1]] * convolve_up(alpha[[j]], j)
    scale[j + 1] <- sum(a)
    alpha[[j + 1]] <- a / scale[j + 1]
  }
  beta <- vector("list", n)
  beta[[n]] <- rep(1, G)
  for (j in rev(seq_len(n - 1))) {
    b <- convolve_down(like[[j + 1]] * beta[[j + 1]], j)
    beta[[j]] <- b / max(b)
  }
  marginal <- vapply(seq_len(n), function(i) {
    p <- alpha[[i]] * beta[[i]]
    p / sum(p)
  }, numeric(G))
  list(years = cells, marginal = marginal,
       log_evidence = sum(log(scale)) + sum(shift))
}

# The joint posterior of the ages and of one accumulation parameter
# (`which`, "m" or "d"), the other given, under a prior whose log density
# in the parameter itself is `log_prior`: the grid posterior at each value
# of `log_x` (an even grid), weighted by the posterior mass of the
# parameter about it. The evidence is smooth in the log of the parameter,
# so its spline through the grid gives the parameter's density on a fine
# grid, whose running integral is its distribution function.
model_grid_posterior_parameter <- function(loglik, h, m, d, which, log_x,
                                           log_prior, years) {
  fits <- side_by_side(exp(log_x), function(x) {
    if (which == "m") m <- x else d <- x
    model_grid_posterior(loglik, h, m, d, years)
  })
  evidence <- stats::splinefun(log_x, vapply(fits, `[[`, numeric(1), "log_evidence"))
  step <- log_x[2] - log_x[1]
  fine <- seq(log_x[1] - step / 2, log_x[length(log_x)] + step / 2,
              length.out = 40 * length(log_x) + 1)
  # Density in the log of the parameter: its prior density times the
  # parameter, times the evidence.
  lp <- evidence(fine) + log_prior(exp(fine)) + fine
  dens <- exp(lp - max(lp))
  cum <- c(0, cumsum((dens[-1] + dens[-length(dens)]) / 2 * diff(fine)))
  cum <- cum / cum[length(cum)]
  # Mass of the parameter about each grid value, for the age marginals.
  edges <- stats::approx(fine, cum, xout = c(log_x - step / 2,
                                             log_x[length(log_x)] + step / 2))$y
  w <- diff(edges)
  marginal <- Reduce(`+`, Map(function(f, wi) f$marginal * wi, fits, w))
  list(years = fits[[1]]$years,
       marginal = sweep(marginal, 2L, colSums(marginal), `/`),
       # Mass beyond the ends of the grid, which should be negligible.
       ends = dens[c(1, length(dens))],
       quantile = function(p) {
         exp(stats::approx(cum, fine, xout = p, ties = "ordered")$y)
       })
}

# The exact posterior of a two-date core with both accumulation
# parameters free under gamma priors (shape, rate) on m and d, over an
# even grid of `points` values of log m and of log d spanning their priors
# (the trapezoid rule, which for these smooth, fast-decaying integrands is
# exact to far below the comparisons). With one interval, the ages'
# posterior is the likelihoods times the prior mixture of the cell-pair
# weights; the parameters' posterior is their prior times the evidence.
# A prior is either a gamma prior (shape, rate), whose grid spans its
# quantiles 1e-7 and 1 - 1e-7, or a list of `log_density` (in the
# parameter itself) and `span`, the ends of its grid in the log of the
# parameter. Returns the age marginals as model_grid_posterior() does, the
# parameters' posterior mass at the four ends of their grids (relative to
# the largest), and quantile functions of m and d (from the spline of the
# log density of each marginal, integrated on a fine grid). `model` names
# the accumulation model (model_mixture()).
model_pair_posterior <- function(loglik, h, prior_m, prior_d, years,
                                 points = 16L, model = "tweedie") {
  span <- function(prior) {
    ends <- if (is.list(prior)) prior$span else {
      log(c(stats::qgamma(1e-7, prior[1], prior[2]),
            stats::qgamma(1e-7, prior[1], prior[2], lower.tail = FALSE)))
    }
    seq(ends[1], ends[2], length.out = points)
  }
  log_density <- function(prior, x) {
    if (is.list(prior)) prior$log_density(x)
    else stats::dgamma(x, prior[1], prior[2], log = TRUE)
  }
  log_m <- span(prior_m)
  log_d <- span(prior_d)
  grid <- expand.grid(i = seq_len(points), j = seq_len(points))
  # Prior density in (log m, log d).
  lp <- log_density(prior_m, exp(log_m[grid$i])) + log_m[grid$i] +
    log_density(prior_d, exp(log_d[grid$j])) + log_d[grid$j]
  # A gamma prior leaves out the values it all but excludes; a prior of
  # the list form, meant for vague priors, keeps every value.
  keep <- if (is.list(prior_m) || is.list(prior_d)) seq_along(lp)
          else which(lp > max(lp) - 35)
  cells <- seq(years[1], years[2])
  G <- length(cells)
  # An age difference whose every plausible value (8 standard deviations
  # about its mean) lies beyond the grid has no weight on it.
  beyond <- vapply(keep, function(k) {
    m <- exp(log_m[grid$i[k]])
    d <- exp(log_d[grid$j[k]])
    if (model == "gamma") {
      mean <- m * h
      sd <- sqrt(d * m^1.2 * h)
    } else {
      p <- model_increments(h, m, d)
      mean <- 4 * (1 + p$lambda) * p$scale
      sd <- p$scale * sqrt(4 * (1 + p$lambda) + 16 * p$lambda)
    }
    mean - 8 * sd > (G + 1) / 1000
  }, logical(1))
  weights <- side_by_side(keep, function(k) {
    if (beyond[match(k, keep)]) return(numeric(G))
    model_cell_weights(G - 1, h, exp(log_m[grid$i[k]]), exp(log_d[grid$j[k]]),
                       model = model)
  })
  prior <- exp(lp[keep] - max(lp[keep]))
  mixed <- Reduce(`+`, Map(`*`, weights, prior / sum(prior)))
  ages <- model_grid_posterior(loglik, h, NA, NA, years, weights = list(mixed))
  # Evidence of each (m, d): sum over k of W(k) C(k), C(k) the likelihood
  # of two ages k cells apart.
  rows <- cells - model_first_year + 1
  like <- lapply(loglik, function(l) exp(l[rows] - max(l[rows])))
  C <- vapply(0:(G - 1), function(k) {
    sum(like[[1]][seq_len(G - k)] * like[[2]][(k + 1):G])
  }, numeric(1))
  post <- numeric(nrow(grid))
  post[keep] <- prior * vapply(weights, function(w) sum(w * C), numeric(1))
  marginal_quantile <- model_log_grid_quantile
  mass_m <- tapply(post, grid$i, sum)
  mass_d <- tapply(post, grid$j, sum)
  c(ages,
    list(ends = c(mass_m[c(1, points)] / max(mass_m),
                  mass_d[c(1, points)] / max(mass_d)),
         quantile_m = marginal_quantile(log_m, mass_m),
         quantile_d = marginal_quantile(log_d, mass_d)))
}

# The quantile function of a parameter whose posterior mass on an even
# grid of its log is `mass`: from the spline of the log mass, integrated
# on a fine grid.
model_log_grid_quantile <- function(log_x, mass) {
  points <- length(log_x)
  density <- stats::splinefun(log_x, log(pmax(mass, 1e-300)))
  fine <- seq(log_x[1], log_x[points], length.out = 40 * points + 1)
  dens <- exp(density(fine))
  cum <- c(0, cumsum((dens[-1] + dens[-length(dens)]) / 2 * diff(fine)))
  cum <- cum / cum[length(cum)]
  function(p) exp(stats::approx(cum, fine, xout = p, ties = "ordered")$y)
}

# ln of the priors of the accumulation parameters: kind 0, the gamma
# density (shape 0.01, scale 100) of the reciprocal, taken at 1 / x, up to
# 1e7; kind 1, a gamma density (shape a, rate b) of x.
model_log_prior <- function(kind, a = 0.01, b = 100) {
  if (kind == 0) {
    function(x) ifelse(x < 1e7, stats::dgamma(1 / x, a, scale = b, log = TRUE), -Inf)
  } else {
    function(x) stats::dgamma(x, a, rate = b, log = TRUE)
  }
}

# Probability that an age drawn from a grid marginal (annual cells centred
# on `years`, uniform within a cell) is at most q.
model_grid_cdf <- function(years, mass, q) {
  cum <- c(0, cumsum(mass))
  vapply(q, function(qi) {
    x <- qi - (years[1] - 0.5)
    if (x <= 0) return(0)
    c <- floor(x)
    if (c >= length(mass)) return(1)
    cum[c + 1] + mass[c + 1] * (x - c)
  }, numeric(1))
}

# The p-quantiles of a grid marginal, with linear interpolation in a cell.
model_grid_quantile <- function(years, mass, p) {
  cum <- cumsum(mass)
  vapply(p, function(pi) {
    c <- which(cum >= pi)[1]
    before <- if (c > 1) cum[c - 1] else 0
    years[c] - 0.5 + (pi - before) / mass[c]
  }, numeric(1))
}

# Standard error of the mean of a series by batch means (`batches`
# batches of equal length), which carries the chain's autocorrelation.
batch_se <- function(x, batches = 25L) {
  n <- length(x) %/% batches
  means <- vapply(seq_len(batches), function(b) {
    mean(x[(b - 1) * n + seq_len(n)])
  }, numeric(1))
  stats::sd(means) / sqrt(batches)
}

# z-scores of a sampler's draws against exact probabilities: for each
# pair of a column of `draws` and a threshold q with exact probability
# P(age <= q) = p, (share of draws <= q - p) / its batch-means error.
# `chains` splits the rows into that many chains of equal length, whose
# batches are kept within a chain.
draws_z <- function(x, q, p, chains = 1L) {
  vapply(seq_along(q), function(k) {
    ind <- as.double(x <= q[k])
    se <- sqrt(mean(vapply(split(ind, rep(seq_len(chains), each = length(ind) / chains)),
                           function(s) batch_se(s)^2, numeric(1))) / chains)
    (mean(ind) - p[k]) / max(se, 1e-12)
  }, numeric(1))
}

# Draws a core of `n` dates from the model with gamma priors (shape, rate)
# on m (kyr per m) and d: the first age uniform on `age_range` (cal BP),
# the rest by the accumulation model, the whole draw repeated until the
# last age lies within the range too (the prior truncated as the sampler
# truncates it); radiocarbon ages from the curve's nearest row with both
# kinds of outlier. Returns the table of dates and the true values.
model_draw_core <- function(n, depth, error, prior_m, prior_d, age_range,
                            curve, prior1 = 0.05, prior2 = 0.001) {
  h <- diff(depth) / 100
  repeat {
    m <- stats::rgamma(1, prior_m[1], rate = prior_m[2])
    d <- stats::rgamma(1, prior_d[1], rate = prior_d[2])
    a0 <- stats::runif(1, age_range[1], age_range[2]) / 1000
    steps <- vapply(h, function(hj) {
      p <- model_increments(hj, m, d)
      k <- 1 + stats::rpois(1, p$lambda)
      stats::rgamma(1, 4 * k, scale = p$scale)
    }, numeric(1))
    ages <- 1000 * cumsum(c(a0, steps))
    if (ages[n] <= age_range[2]) break
  }
  rows <- floor(ages - model_first_year + 0.5) + 1
  j1 <- stats::rbinom(n, 1, prior1)
  j2 <- stats::rbinom(n, 1, prior2)
  y <- stats::rnorm(n, curve$c14[rows], sqrt(curve$sd[rows]^2 + error^2)) +
    j1 * stats::rnorm(n, 0, sqrt(2) * error) +
    j2 * stats::rnorm(n, 0, 10 * error)
  list(dates = data.frame(id = paste0("D", seq_len(n)), age = y,
                          error = error, depth = depth,
                          stringsAsFactors = FALSE),
       ages = ages, m = m, d = d, outlier1 = j1)
}

# Chi-square test of uniformity of ranks 0 .. L over `bins` equal bins.
rank_uniformity <- function(ranks, L, bins) {
  counts <- tabulate(floor(ranks * bins / (L + 1)) + 1, nbins = bins)
  stats::chisq.test(counts, p = rep(1 / bins, bins))$p.value
}

# Share of consecutive records of a column that repeat the one before.
unchanged_share <- function(x) mean(diff(x) == 0)

# Jobs side by side on up to four cores (forked, so on Unix only; one after
# the other elsewhere). The bundled curve is prepared first, here, so that
# no two jobs write its file at once.
test_cores <- function() {
  if (.Platform$OS.type != "unix") return(1L)
  max(1L, min(4L, parallel::detectCores(), na.rm = TRUE))
}
side_by_side <- function(x, fun, ...) {
  sedalith::curve_file("intcal20")
  out <- parallel::mclapply(x, fun, ..., mc.cores = test_cores(),
                            mc.preschedule = FALSE)
  failed <- vapply(out, inherits, logical(1), "try-error")
  if (any(failed)) stop(attr(out[[which(failed)[1]]], "condition"))
  out
}

# Keeps the session's generator, kind and state, as they are for the rest
# of the calling function: fits with several chains may leave it switched.
local_generator <- function(env = parent.frame()) {
  kinds <- RNGkind()
  withr::local_preserve_seed(.local_envir = env)
  withr::defer(RNGkind(kinds[1], kinds[2], kinds[3]), envir = env)
}

# Evaluates `code` from set.seed(seed) of the default generator, whatever
# generator the session is on, and restores the session's.
seeded <- function(seed, code) {
  withr::with_seed(seed, code, .rng_kind = "Mersenne-Twister",
                   .rng_normal_kind = "Inversion",
                   .rng_sample_kind = "Rejection")
}

# Radiocarbon ages drawn at true calendar ages (cal BP) as simulate_core()
# draws them: about the curve, interpolated between its annual rows, with
# the curve's error and the date's combined, rounded to the year.
radiocarbon_at <- function(true_age, error, curve) {
  years <- seq(model_first_year, length.out = length(curve$c14))
  c14 <- stats::approx(years, curve$c14, xout = true_age)$y
  sd <- stats::approx(years, curve$sd, xout = true_age)$y
  round(stats::rnorm(length(true_age), c14, sqrt(sd^2 + error^2)))
}

# A core of `n` dates every 5 cm with known true ages at the dated depths
# and at the depths halfway between them, from one of four processes:
# "simulate" (simulate_core()), "smooth" (a rate of 20 yr/cm varying
# smoothly by 60% over 60 cm), "abrupt" (8 yr/cm in the upper half, 40 in
# the lower) and "outliers" (a gently varying rate, with 10% of the dates
# shifted by 300-600 radiocarbon years either way).
known_core <- function(kind, seed, curve, n = 20L) {
  depth <- 5 * seq_len(n)
  mid <- (depth[-1] + depth[-n]) / 2
  if (kind == "simulate") {
    all <- sort(c(depth, mid))
    s <- seeded(seed, sedalith::simulate_core(length(all), depth = all))
    k <- match(depth, all)
    return(list(dates = s[k, c("id", "age", "error", "depth")],
                true = s$true_age[k], mid = mid, true_mid = s$true_age[-k]))
  }
  seeded(seed, {
    fine <- seq(0, max(depth) + 5, by = 0.1)
    rate <- switch(kind,
      smooth = 20 * (1 + 0.6 * sin(2 * pi * fine / 60 + stats::runif(1, 0, 2 * pi))),
      abrupt = ifelse(fine < max(depth) / 2, 8, 40),
      outliers = 20 * (1 + 0.3 * sin(2 * pi * fine / 80)))
    age_fine <- stats::runif(1, 0, 3000) + c(0, cumsum(rate[-1] * diff(fine)))
    age_at <- function(z) stats::approx(fine, age_fine, xout = z)$y
    true <- age_at(depth)
    age <- radiocarbon_at(true, 30, curve)
    if (kind == "outliers") {
      k <- sample(n, round(0.1 * n))
      age[k] <- age[k] + sample(c(-1, 1), length(k), replace = TRUE) *
        round(stats::runif(length(k), 300, 600))
    }
    list(dates = data.frame(id = paste0("K-", seq_len(n)), age = age,
                            error = 30, depth = depth, stringsAsFactors = FALSE),
         true = true, mid = mid, true_mid = age_at(mid))
  })
}
