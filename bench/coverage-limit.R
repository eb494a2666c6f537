# How well can any prior of the accumulation's variability cover on every
# family of bench/families.R at once? An exact Gaussian analogue of those
# cores, on the same designs (depths, rates, top ages, errors).
#
#   Rscript bench/coverage-limit.R [--cores 100] [--datasets 200] [--lib LIB]
#       [--error-scale 1] [--workers 4] [--out FILE.md]
#
# The analogue. The true age at depth z (cm) is a straight line plus, for
# the families `smooth` and `abrupt`, the same deviation from it as in
# bench/families.R, plus a Brownian motion of variance (cv r)^2 per cm: cv
# is the CV of the years of a 1-cm slice (0.1 in `steady`, `smooth` and
# `abrupt`, whose slices are gamma of shape 100; 0.82 in `variable`, shape
# 1.5), r the core's mean years per cm. Each date is the true age at its
# depth plus a normal error whose standard deviation is that of the date
# calibrated at that age: (radiocarbon error^2 + the curve's error^2)^0.5
# over the curve's slope (cal BP per 14C year, over 200 years, at most 4),
# times `--error-scale`. (The family `outliers` has no such analogue.)
#
# The model fitted to it is of the same form: a line of flat prior plus a
# Brownian motion of variance (cv r)^2 per cm, the cv given a prior. The
# posterior of the age at any depth is then a normal (a fixed cv) or a
# mixture of normals over a grid of cv (a prior of cv), both exact. The
# priors compared:
# - cv fixed at a value;
# - the square of cv gamma (the model's dispersion is proportional to it),
#   of a given shape, with a given cv at its mean: the default prior of
#   fit_chronology() is shape 1.5 and cv 2;
# - the two true cvs, 0.1 with probability w and 0.82 with 1 - w: a prior
#   that knows the only two values the families have.
# For every prior and family: the coverage of the central 95 % intervals at
# the dated depths and between them (middle and quarter depths), over
# `--datasets` datasets of each of `--cores` designs, and the median width.
# A fixed cv is exact (no datasets drawn): its coverage is that of a normal
# error of known bias and variance. Under the prior of the two true values,
# the average of the coverages on `steady` and `variable` weighted by w and
# 1 - w is 0.95 exactly (the prior is the truth of that mixture): which
# pairs of coverages are reachable is then what the dates can tell apart.

# The scripts beside this one; script_options() reads the command line.
here <- dirname(normalizePath(sub("^--file=", "", grep("^--file=",
  commandArgs(FALSE), value = TRUE))))
source(file.path(here, "script-options.R"))
known <- c("--cores", "--datasets", "--lib", "--error-scale", "--out", "--workers")
option <- script_options(known)
n_cores <- as.integer(option("--cores", "100"))
n_data <- as.integer(option("--datasets", "200"))
error_scale <- as.numeric(option("--error-scale", "1"))
out <- option("--out")
workers <- as.integer(option("--workers", "4"))
# The widths of a prior of cv from the first datasets only (bisection).
n_width <- 10L
.libPaths(c(option("--lib"), .libPaths()))
source(file.path(here, "family-designs.R"))
curve <- sedalith:::curve_resolve("intcal20")

families <- c("steady", "variable", "smooth", "abrupt")
true_cv <- c(steady = 0.1, variable = sqrt(1 / 1.5), smooth = 0.1, abrupt = 0.1)

# The calibrated standard deviation of a date of true age t.
calibrated_sd <- function(t, error) {
  at <- sedalith:::curve_continuous(curve, t)
  lo <- sedalith:::curve_continuous(curve, pmax(t - 100, 0))$c14
  hi <- sedalith:::curve_continuous(curve, t + 100)$c14
  slope <- pmax((hi - lo) / (t + 100 - pmax(t - 100, 0)), 0.25)
  error_scale * sqrt(error^2 + at$sd^2) / slope
}

# One design: depths, date sds, the deterministic part of the truth of
# every family (the top age plus the integral of its mean rate).
analogue <- function(i) {
  d <- core_design(i)
  between <- between_of(d$depth)
  depths <- c(d$depth, between)
  line <- function(z) d$top_age + d$rate * z
  trend <- list(steady = line, variable = line)
  for (family in c("smooth", "abrupt")) {
    mean_at <- family_mean_at(family, i, d)
    trend[[family]] <- local({
      m <- mean_at
      function(z) d$top_age + vapply(z, function(x)
        stats::integrate(m, 0, x, subdivisions = 200L)$value, double(1))
    })
  }
  list(design = d, dated = d$depth, between = between, depths = depths,
       sd = calibrated_sd(line(d$depth), d$error),
       truth = lapply(trend, function(f) f(depths)))
}

# Brownian covariance (variance 1 per cm, from depth 0) between depths a
# and b. Its origin does not matter: the line's free intercept absorbs it.
brownian <- function(a, b) outer(a, b, pmin)

# For a Brownian variance s2 per cm: the posterior of the targets' ages is
# normal with mean L %*% y and variance v (the line's prior flat); the
# restricted log likelihood of y is `constant - quad(y) / 2` with
# quad(y) = y' P y.
# A memory between neighbouring depths: the rate itself wanders, with
# variance `m2` and correlation exp(-distance / length); the age's part
# from it is the rate's integral from depth 0.
integrated_ou <- function(a, b, length) {
  g <- function(x) 2 * length * (x - length * (1 - exp(-x / length)))
  (outer(g(a), g(b), `+`) - g(abs(outer(a, b, `-`)))) / 2
}

covariance <- function(a, b, s2, m2 = 0, length = 1) {
  k <- s2 * brownian(a, b)
  if (m2 > 0) k <- k + m2 * integrated_ou(a, b, length)
  k
}

posterior_operator <- function(core, s2, m2 = 0, length = 1) {
  z <- core$dated
  t <- core$depths
  X <- cbind(1, z)
  S <- covariance(z, z, s2, m2, length) + diag(core$sd^2, length(z))
  Si <- solve(S)
  k <- covariance(t, z, s2, m2, length)
  XSX <- t(X) %*% Si %*% X
  XSXi <- solve(XSX)
  R <- cbind(1, t) - k %*% Si %*% X          # targets x 2
  L <- (k + R %*% XSXi %*% t(X)) %*% Si
  v <- diag(covariance(t, t, s2, m2, length)) - rowSums((k %*% Si) * k) + rowSums((R %*% XSXi) * R)
  P <- Si - Si %*% X %*% XSXi %*% t(X) %*% Si
  constant <- -0.5 * (as.numeric(determinant(S)$modulus) +
                        as.numeric(determinant(XSX)$modulus))
  list(L = L, v = pmax(v, 0), P = P, constant = constant)
}

# Exact coverage of a fixed s2 model when the truth has Brownian variance
# s2_true per cm and deterministic part `truth`.
fixed_coverage <- function(core, op, s2_true, truth) {
  z <- core$dated
  t <- core$depths
  # error = truth(t) + W(t) - L (truth(z) + W(z) + e)
  bias <- truth - as.numeric(op$L %*% truth[seq_along(z)])
  Kzz <- brownian(z, z)
  Ktz <- brownian(t, z)
  var_w <- t - 2 * rowSums(op$L * Ktz) +
    rowSums((op$L %*% Kzz) * op$L)
  var_e <- s2_true * var_w + rowSums(sweep(op$L^2, 2, core$sd^2, `*`))
  half <- stats::qnorm(0.975) * sqrt(op$v)
  se <- sqrt(var_e)
  list(coverage = stats::pnorm((half - bias) / se) - stats::pnorm((-half - bias) / se),
       width = 2 * half)
}

# One dataset: truth and dates at the core's depths.
draw_dataset <- function(core, s2_true, truth) {
  t <- core$depths
  o <- order(t)
  steps <- diff(c(min(t), t[o]))
  w <- numeric(length(t))
  w[o] <- cumsum(stats::rnorm(length(t), 0, sqrt(s2_true * steps)))
  age <- truth + w
  n <- length(core$dated)
  list(age = age, y = age[seq_len(n)] + stats::rnorm(n, 0, core$sd))
}

# Coverage and widths of a prior given by weights over a grid of s2.
mixture_coverage <- function(core, ops, log_prior, s2_true, truth) {
  inside <- matrix(NA, n_data, length(core$depths))
  width <- matrix(NA, n_data, length(core$depths))
  for (k in seq_len(n_data)) {
    data <- draw_dataset(core, s2_true, truth)
    y <- data$y
    log_w <- log_prior + vapply(ops, function(op)
      op$constant - 0.5 * sum(y * (op$P %*% y)), double(1))
    w <- exp(log_w - max(log_w))
    w <- w / sum(w)
    keep <- w > 1e-10
    m <- vapply(ops[keep], function(op) as.numeric(op$L %*% y), double(length(core$depths)))
    s <- vapply(ops[keep], function(op) sqrt(op$v), double(length(core$depths)))
    m <- matrix(m, ncol = sum(keep))
    s <- matrix(s, ncol = sum(keep))
    w <- w[keep]
    cdf <- function(q) as.numeric(stats::pnorm((q - m) / s) %*% w)
    p <- cdf(data$age)
    inside[k, ] <- p >= 0.025 & p <= 0.975
    # Bounds by bisection, all depths at once.
    bound <- function(level) {
      lo <- apply(m - 6 * s, 1, min)
      hi <- apply(m + 6 * s, 1, max)
      for (it in 1:30) {
        mid <- (lo + hi) / 2
        below <- cdf(mid) < level
        lo[below] <- mid[below]
        hi[!below] <- mid[!below]
      }
      (lo + hi) / 2
    }
    if (k <= n_width) width[k, ] <- bound(0.975) - bound(0.025)
  }
  list(coverage = colMeans(inside),
       width = apply(width[seq_len(min(n_width, n_data)), , drop = FALSE], 2, stats::median))
}

# The grid of cv (log-spaced) and the priors over it.
cv_grid <- exp(seq(log(0.02), log(10), length.out = 61))
gamma_prior <- function(cv, shape) {
  # The square of cv gamma of shape `shape` and mean cv^2, on the grid's
  # log scale (Jacobian d(cv^2)/d log cv = 2 cv^2).
  x <- cv_grid^2
  stats::dgamma(x, shape = shape, rate = shape / cv^2, log = TRUE) + log(2 * x)
}
two_point <- function(w) {
  # The grid with the two true cvs added, all mass on them.
  list(cv = unname(true_cv[c("steady", "variable")]), log_prior = log(c(w, 1 - w)))
}
priors <- c(
  list(list(label = "default: cv^2 gamma, shape 1.5, cv 2 at its mean", cv = cv_grid,
            log_prior = gamma_prior(2, 1.5)),
       list(label = "cv^2 gamma, shape 1.5, cv 1", cv = cv_grid,
            log_prior = gamma_prior(1, 1.5)),
       list(label = "cv^2 gamma, shape 0.5, cv 1 (broad on the log scale)", cv = cv_grid,
            log_prior = gamma_prior(1, 0.5)),
       list(label = "cv log-uniform, 0.02 to 10", cv = cv_grid,
            log_prior = rep(0, length(cv_grid)))),
  lapply(c(0.2, 0.35, 0.5, 0.8), function(w) c(list(label = sprintf(
    "the two true cvs: 0.1 with probability %.1f, 0.82 with %.1f", w, 1 - w)),
    two_point(w))))
# With a memory: the rate's sd a share f of the mean rate, on a grid from
# 0 (none) to 0.5, and its correlation length a share of the dated span,
# 0.2, 0.5 or 1, all equally likely, beside the roughness of a prior of cv
# (on every other point of the grid).
with_memory <- function(label, log_prior) {
  memory <- expand.grid(share = c(0, 0.1, 0.2, 0.3, 0.5), length = c(0.2, 0.5, 1))
  every <- seq(1, length(cv_grid), by = 2)
  list(label = label, cv = cv_grid[every], memory = memory,
       log_prior = rep(log_prior[every] + log(2), nrow(memory)) - log(nrow(memory)))
}
priors <- c(priors, list(
  with_memory("memory, the roughness cv^2 gamma of shape 1.5, cv 2", gamma_prior(2, 1.5)),
  with_memory("memory, the roughness cv log-uniform", rep(0, length(cv_grid)))))
fixed_cvs <- c(0.1, 0.2, 0.3, 0.5, 0.82, 1, 1.5, 2)

started <- proc.time()[["elapsed"]]
rows <- parallel::mclapply(seq_len(n_cores), function(i) {
  core <- analogue(i)
  set.seed(5000 + i)
  r2 <- core$design$rate^2
  n <- length(core$dated)
  dated <- rep(c(TRUE, FALSE), c(n, length(core$between)))
  rows <- list()
  add <- function(prior, family, result) {
    rows[[length(rows) + 1L]] <<- data.frame(
      prior = prior, family = family, core = i, dated = dated,
      coverage = result$coverage, width = result$width)
  }
  for (cv in fixed_cvs) {
    op <- posterior_operator(core, cv^2 * r2)
    for (family in families) {
      add(sprintf("cv fixed at %g", cv), family,
          fixed_coverage(core, op, true_cv[[family]]^2 * r2, core$truth[[family]]))
    }
  }
  for (prior in priors) {
    span <- diff(range(core$dated))
    memory <- if (is.null(prior$memory)) list(c(0, 1)) else
      lapply(seq_len(nrow(prior$memory)), function(j) unlist(prior$memory[j, ]))
    ops <- list()
    for (mem in memory) {
      ops <- c(ops, lapply(prior$cv, function(cv)
        posterior_operator(core, cv^2 * r2, (mem[[1]] * core$design$rate)^2,
                           mem[[2]] * span)))
    }
    for (family in families) {
      add(prior$label, family,
          mixture_coverage(core, ops, prior$log_prior, true_cv[[family]]^2 * r2,
                           core$truth[[family]]))
    }
  }
  do.call(rbind, rows)
}, mc.cores = workers, mc.preschedule = FALSE)
rows <- do.call(rbind, rows)
elapsed <- proc.time()[["elapsed"]] - started

# ---------------------------------------------------------------------------
summarise <- function(d) {
  cell <- function(family, dated, f) f(d[d$family == family & d$dated == dated, ])
  coverage <- function(x) sprintf("%.3f", mean(x$coverage))
  width <- function(x) sprintf("%.0f", stats::median(x$width))
  row <- data.frame(prior = d$prior[1])
  for (family in families) {
    row[[paste(family, "dated")]] <- cell(family, TRUE, coverage)
    row[[paste(family, "between")]] <- cell(family, FALSE, coverage)
    row[[paste(family, "width dated")]] <- cell(family, TRUE, width)
  }
  row
}
order_of <- unique(rows$prior)
table <- do.call(rbind, lapply(order_of, function(p) summarise(rows[rows$prior == p, ])))
markdown <- function(table) {
  c(paste0("| ", paste(names(table), collapse = " | "), " |"),
    paste0("|---|", paste(rep("---:", ncol(table) - 1L), collapse = "|"), "|"),
    apply(as.matrix(table), 1L, function(row) paste0("| ", paste(row, collapse = " | "), " |")))
}
lines <- c(sprintf(paste0("%d designs, %d datasets per design and prior, error scale %g, ",
                          "%.0f s"), n_cores, n_data, error_scale, elapsed),
           "", markdown(table))
writeLines(lines)
if (!is.null(out)) {
  writeLines(lines, out)
  utils::write.csv(rows, sub("\\.md$", ".csv", out), row.names = FALSE)
}
