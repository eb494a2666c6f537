#' Convergence diagnostics of a fitted chronology
#'
#' For the calendar age of every dated depth and for the accumulation mean
#' and dispersion, the effective sample size of the kept iterations
#' ([coda::effectiveSize()], summed over the chains) and, for a fit of
#' several chains (`fit_chronology(chains = k)`), the potential scale
#' reduction factor R-hat ([coda::gelman.diag()], point estimates, without
#' burn-in and one parameter at a time). R-hat near 1 (say below 1.05) and
#' effective sizes of a few hundred or more suggest that the chains have
#' mixed well. Needs the `coda` package.
#'
#' `as.mcmc()` and `as.mcmc.list()` hand the same samples to coda: the
#' columns `age[id]` for the dated depths, `accumulation_mean` and
#' `dispersion`, numbered by iteration of the sampler.
#'
#' @param fit,x A `sedalith_fit` from [fit_chronology()].
#' @param ... Not used.
#' @return `diagnose()` gives a data frame of one row per parameter:
#'   `parameter`, the `id` and `depth` of its date (`NA` for the two
#'   accumulation parameters), the effective sample size `ess` and `rhat`
#'   (`NA` for a single chain). `as.mcmc()` gives a `coda::mcmc` object for a
#'   fit of one chain, `as.mcmc.list()` a `coda::mcmc.list` of one per chain.
#' @seealso [plot.sedalith_fit()] with `type = "trace"`.
#' @examples
#' core <- simulate_core(5, seed = 1)
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1)
#' diagnose(fit)
#' \donttest{
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1, chains = 3)
#' diagnose(fit)
#' plot(fit, type = "trace")
#' }
#' @export
diagnose <- function(fit) {
  chronology_check_fit(fit)
  chronology_need("coda", "diagnose()")
  samples <- as.mcmc.list.sedalith_fit(fit)
  ess <- coda::effectiveSize(samples)
  rhat <- if (length(samples) > 1L) {
    coda::gelman.diag(samples, autoburnin = FALSE,
                      multivariate = FALSE)$psrf[, 1]
  } else {
    rep(NA_real_, length(ess))
  }
  n <- nrow(fit$dates)
  data.frame(parameter = colnames(samples[[1]]),
             id = c(fit$dates$id, NA, NA),
             depth = c(fit$dates$depth, NA, NA),
             ess = unname(ess), rhat = unname(rhat),
             row.names = NULL, stringsAsFactors = FALSE)
}

chronology_check_fit <- function(fit) {
  if (!inherits(fit, "sedalith_fit")) {
    stop("`fit` must be a chronology fitted by fit_chronology().",
         call. = FALSE)
  }
  invisible()
}

# The chains of a fit, each as a list of its parts; one for a single chain.
chronology_fit_chains <- function(fit) {
  if (is.null(fit$chains)) list(fit) else fit$chains
}

# The monitored samples of one chain as a matrix.
chronology_chain_matrix <- function(chain, ids) {
  ages <- chain$ages
  colnames(ages) <- sprintf("age[%s]", ids)
  cbind(ages, accumulation_mean = chain$accumulation_mean,
        dispersion = chain$dispersion)
}

chronology_mcmc <- function(fit, chain) {
  s <- fit$settings
  first <- (s$burn_in %/% s$thinning + 1) * s$thinning
  coda::mcmc(chronology_chain_matrix(chain, fit$dates$id), start = first,
             thin = s$thinning)
}

#' @rdname diagnose
#' @exportS3Method coda::as.mcmc
as.mcmc.sedalith_fit <- function(x, ...) {
  chronology_check_fit(x)
  chains <- chronology_fit_chains(x)
  if (length(chains) > 1L) {
    stop(sprintf(paste0("The fit holds %d chains; use as.mcmc.list() to ",
                        "keep them apart."), length(chains)), call. = FALSE)
  }
  chronology_mcmc(x, chains[[1]])
}

#' @rdname diagnose
#' @exportS3Method coda::as.mcmc.list
as.mcmc.list.sedalith_fit <- function(x, ...) {
  chronology_check_fit(x)
  chronology_need("coda", "as.mcmc.list()")
  coda::mcmc.list(lapply(chronology_fit_chains(x), chronology_mcmc, fit = x))
}
