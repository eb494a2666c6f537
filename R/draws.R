#' The draws of a fitted chronology for posterior, bayesplot and coda
#'
#' Hands the kept records of a fit to the packages of the Bayesian
#' ecosystem. `posterior::as_draws_array(fit)` gives a `draws_array` of
#' iterations x chains x variables; [posterior::as_draws_df()],
#' [posterior::as_draws()] and whatever takes draws from them
#' ([posterior::summarise_draws()], bayesplot's `mcmc_*()` plots) follow
#' from it. `as.mcmc()` and `as.mcmc.list()` hand the monitored variables
#' to coda.
#'
#' The variables are
#' \describe{
#'   \item{`age[<depth>]`}{the calendar age (cal BP) of each dated depth,
#'     in depth order, named by its depth in the fit's depth unit (cm by
#'     default), such as `age[12.5]`;}
#'   \item{`accumulation_rate`}{the model's accumulation mean in years per
#'     depth unit (for a core of several sections, one per section:
#'     `accumulation_rate[1]`, ...): the mean of its Poisson-gamma
#'     accumulation per depth unit, not the rate the core had (see
#'     `accumulation_rate_core`), and `gap[<depth>]`, the gap of each
#'     hiatus in years;}
#'   \item{`dispersion`}{the model's accumulation dispersion;}
#'   \item{`outlier1[<depth>]`, `outlier2[<depth>]`}{the outlier indicators
#'     of kind 1 and 2 of each date, 0 or 1;}
#'   \item{`accumulation_rate_core`}{last, derived from the ages: the
#'     accumulation rate the core had over the dated range of each section
#'     (`accumulation_rate_core[1]`, ... for several), in years per depth
#'     unit, the age at its deepest depth less the age at its top over its
#'     depth span: the rate that summaries, reports and figures show.}
#' }
#' [accumulation_prior()] says in one place what the model's parameters
#' are and how they relate to the rate the core had.
#' Depths are written with up to 15 significant digits, more only where
#' needed to tell two depths apart, with a point whatever
#' `options(OutDec)` and `options(scipen)` say (`age[1e-07]` for a date at
#' 0.0000001 cm). The coda objects hold the ages, `accumulation_rate` and
#' `dispersion` (the parameters [diagnose()] checks; not the derived
#' `accumulation_rate_core`), numbered by iteration of the sampler.
#'
#' @param x A `sedalith_fit` from [fit_chronology()].
#' @param variable,regex For the `posterior` methods, the variables to
#'   keep, by name (`NULL`, the default, for all), or with `regex = TRUE`
#'   by regular expression, as [posterior::subset_draws()] takes them: such
#'   as `variable = "age"` for every age, or `variable = c("accumulation_rate",
#'   "dispersion")`.
#' @param ... Not used.
#' @return `as_draws_array()` and `as_draws()` give a
#'   `posterior::draws_array`, `as_draws_df()` a `posterior::draws_df`.
#'   `as.mcmc()` gives a `coda::mcmc` object for a fit of one chain,
#'   `as.mcmc.list()` a `coda::mcmc.list` of one per chain.
#' @seealso [diagnose()] for the convergence of the chains.
#' @name as_draws.sedalith_fit
#' @examples
#' core <- simulate_core(5, seed = 1)
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1)
#' draws <- posterior::as_draws_array(fit)
#' posterior::variables(draws)
#' posterior::summarise_draws(posterior::subset_draws(
#'   draws, c("accumulation_rate", "dispersion")))
#' head(posterior::as_draws_df(fit))
#' if (requireNamespace("coda", quietly = TRUE)) {
#'   summary(coda::as.mcmc.list(fit))
#' }
NULL

#' @rdname as_draws.sedalith_fit
#' @exportS3Method posterior::as_draws_array
as_draws_array.sedalith_fit <- function(x, variable = NULL, regex = FALSE, ...) {
  x <- fit_entry(x, "x")
  draws <- posterior::as_draws_array(chronology_draws(x, derived = TRUE))
  if (is.null(variable)) return(draws)
  posterior::subset_draws(draws, variable = variable, regex = regex)
}

#' @rdname as_draws.sedalith_fit
#' @exportS3Method posterior::as_draws
as_draws.sedalith_fit <- function(x, variable = NULL, regex = FALSE, ...) {
  as_draws_array.sedalith_fit(x, variable = variable, regex = regex, ...)
}

#' @rdname as_draws.sedalith_fit
#' @exportS3Method posterior::as_draws_df
as_draws_df.sedalith_fit <- function(x, variable = NULL, regex = FALSE, ...) {
  posterior::as_draws_df(as_draws_array.sedalith_fit(x, variable = variable,
                                                     regex = regex, ...))
}

#' @rdname as_draws.sedalith_fit
#' @exportS3Method coda::as.mcmc
as.mcmc.sedalith_fit <- function(x, ...) {
  x <- fit_entry(x, "x")
  need_packages("coda", "as.mcmc()")
  chains <- x$chains
  if (length(chains) > 1L) {
    stop(sprintf(paste0("The fit holds %d chains; use as.mcmc.list() to ",
                        "keep them apart."), length(chains)), call. = FALSE)
  }
  chronology_mcmc(x, 1L)
}

#' @rdname as_draws.sedalith_fit
#' @exportS3Method coda::as.mcmc.list
as.mcmc.list.sedalith_fit <- function(x, ...) {
  x <- fit_entry(x, "x")
  need_packages("coda", "as.mcmc.list()")
  coda::mcmc.list(lapply(seq_along(x$chains),
                         chronology_mcmc, fit = x))
}

chronology_mcmc <- function(fit, chain) {
  s <- fit$settings
  first <- (s$burn_in %/% s$thinning + 1) * s$thinning
  samples <- chronology_chain_draws(fit, fit_chains(fit)[[chain]], outliers = FALSE)
  dimnames(samples) <- list(NULL, chronology_draw_names(fit, outliers = FALSE))
  coda::mcmc(samples, start = first, thin = s$thinning)
}

# Depths as the labels of variable names: the shortest of 15 or 17
# significant digits that reads back as the same number, written the same
# whatever the session's options (sprintf ignores OutDec and scipen) and
# LC_NUMERIC.
chronology_depth_label <- function(depth) {
  depth <- as.double(depth) + 0  # -0 is written as 0
  label <- c_sprintf("%.15g", depth)
  inexact <- as.double(label) != depth
  label[inexact] <- c_sprintf("%.17g", depth[inexact])
  label
}

# The gaps (years) of the hiatuses of a fit, one column per hiatus, from a
# chain's ages of its dated depths.
chronology_gaps <- function(fit, chain = fit) {
  kind <- fit$structure$kind
  gaps <- chain$node_ages[, kind == "hiatus bottom", drop = FALSE] -
    chain$node_ages[, kind == "hiatus top", drop = FALSE]
  colnames(gaps) <- chronology_depth_label(fit$hiatus)
  gaps
}

# The names of the variables of a fit's draws: the ages of the dated
# depths, the model's accumulation mean (yr per depth unit) and the
# dispersion, the gaps of the hiatuses, then, with `outliers`, the outlier
# indicators, and with `derived`, the rate of each section (which
# diagnose() leaves out: the ages it comes from are checked).
chronology_draw_names <- function(fit, outliers = TRUE, derived = FALSE) {
  depth <- fit$dates$depth
  once <- !duplicated(depth)
  labels <- chronology_depth_label(depth)
  # Dates that share a depth share its age; their indicators are named by
  # depth and lab code.
  shared <- depth %in% depth[duplicated(depth)]
  date_labels <- ifelse(shared, paste0(labels, ", ", fit$dates$id), labels)
  # A core of several sections of accumulation has the two parameters of
  # each, named by section; a hiatus adds its gap, named by its depth.
  sections <- NCOL(fit_chains(fit)[[1]]$accumulation_rate)
  parameter_names <- if (sections == 1L) {
    c("accumulation_rate", "dispersion")
  } else {
    c(sprintf("accumulation_rate[%d]", seq_len(sections)),
      sprintf("dispersion[%d]", seq_len(sections)))
  }
  hiatus <- fit$hiatus
  c(sprintf("age[%s]", labels[once]), parameter_names,
    if (length(hiatus)) sprintf("gap[%s]", chronology_depth_label(hiatus)),
    if (outliers) c(sprintf("outlier1[%s]", date_labels),
                    sprintf("outlier2[%s]", date_labels)),
    if (derived) section_rate_names(sections))
}

# One chain's draws (a chain of fit_chains()) as a matrix of records x the
# variables of chronology_draw_names(); with `ages = FALSE`, without the
# ages' columns.
chronology_chain_draws <- function(fit, chain, outliers = TRUE, derived = FALSE,
                                   ages = TRUE, ends = section_ends(fit)) {
  once <- !duplicated(fit$dates$depth)
  m <- cbind(if (ages) chain$ages[, once, drop = FALSE], chain$accumulation_rate,
             chain$dispersion,
             if (length(fit$hiatus)) chronology_gaps(fit, chain),
             if (outliers) chain$outlier1, if (outliers) chain$outlier2,
             if (derived) chain_section_rates(fit, chain, ends))
  storage.mode(m) <- "double"
  m
}

# The draws of a fit as a plain array of iterations x chains x variables
# (chronology_draw_names()).
chronology_draws <- function(fit, outliers = TRUE, derived = FALSE) {
  chains <- fit_chains(fit)
  names <- chronology_draw_names(fit, outliers, derived)
  ends <- section_ends(fit)
  columns <- lapply(chains, chronology_chain_draws, fit = fit,
                    outliers = outliers, derived = derived, ends = ends)
  records <- vapply(columns, nrow, integer(1))
  if (any(records != records[1])) {
    stop(sprintf(paste0("The chains of the fit hold different numbers of ",
                        "records (%s); every chain must keep as many."),
                 paste(records, collapse = ", ")), call. = FALSE)
  }
  draws <- array(unlist(columns, use.names = FALSE),
                 c(records[1], length(names), length(chains)))
  draws <- aperm(draws, c(1L, 3L, 2L))
  dimnames(draws) <- list(iteration = as.character(seq_len(records[1])),
                          chain = as.character(seq_along(chains)),
                          variable = names)
  draws
}
