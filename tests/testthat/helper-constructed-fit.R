# Fits built by hand, for the convergence checks and their warning.

# A fit built by hand from one matrix per chain: a column per dated depth,
# then the accumulation rate (yr/cm) and the dispersion. The outlier
# indicators are drawn at random. It has the layout of early versions
# (the draws pooled in the fit itself, beside the chains for several),
# brought to the current one as a fit saved then would be.
constructed_fit <- function(draws, depths = 10 * seq_len(ncol(draws[[1]]) - 2L),
                            iterations = 1000L, burn_in = 100L) {
  n <- length(depths)
  ids <- sprintf("D-%d", seq_len(n))
  chains <- withr::with_seed(3, lapply(draws, function(m) {
    ages <- m[, seq_len(n), drop = FALSE]
    colnames(ages) <- ids
    indicator <- function(p) {
      matrix(as.integer(stats::runif(length(ages)) < p), nrow(ages),
             dimnames = list(NULL, ids))
    }
    list(ages = ages, outlier1 = indicator(0.1), shift1 = ages * 0,
         outlier2 = indicator(0.01), shift2 = ages * 0,
         accumulation_mean = m[, n + 1L] / 10,
         accumulation_rate = m[, n + 1L], dispersion = m[, n + 2L])
  }))
  parts <- names(chains[[1]])
  fit <- lapply(stats::setNames(nm = parts), function(part) {
    values <- lapply(chains, `[[`, part)
    if (is.matrix(values[[1]])) do.call(rbind, values) else do.call(c, values)
  })
  fit$dates <- data.frame(id = ids, age = 1000, error = 30, depth = depths,
                          stringsAsFactors = FALSE)
  fit$curve <- list(name = "IntCal20")
  fit$settings <- list(iterations = iterations, burn_in = burn_in,
                       thinning = 1L, seed = 1L,
                       records = nrow(fit$ages))
  if (length(chains) > 1L) {
    fit$chains <- chains
    fit$settings$chains <- length(chains)
  }
  sedalith:::upgrade_sedalith_fit(structure(fit, class = "sedalith_fit"))
}

# `chains` chains of `records` independent normal draws of `parameters`
# parameters.
iid_draws <- function(chains = 4, records = 1000, parameters = 5, seed = 1) {
  withr::with_seed(seed, lapply(seq_len(chains), function(k) {
    matrix(stats::rnorm(records * parameters, 100, 10), records, parameters)
  }))
}

# Each draw of column `j` repeated `times` times in a row.
repeat_draws <- function(m, j, times) {
  m[, j] <- rep(m[seq(1, nrow(m), by = times), j], each = times)[seq_len(nrow(m))]
  m
}
