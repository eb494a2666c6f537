#' Priors of the accumulation rate and of its dispersion
#'
#' `accumulation_prior()` sets a gamma prior on the accumulation rate of
#' the model, in years per depth unit (yr/cm by default), by its mean and
#' shape: the larger the shape, the more the prior holds the rate near its
#' mean (its coefficient of variation is `1 / sqrt(shape)`).
#' `dispersion_prior()` sets a gamma prior on the dispersion of the
#' accumulation, by its mean and shape too. Pass them to [fit_chronology()]
#' as `accumulation_prior` and `dispersion_prior`: one prior for every
#' section of the core, or a list of one per section (sections are
#' separated by hiatuses and boundaries; `NULL` in the list keeps the
#' default prior for that section). Each prior is checked once, when it is
#' made.
#'
#' Without them, [fit_chronology()] keeps the default prior of both
#' parameters: the gamma density of shape 0.01 and scale 100 of the
#' parameter's reciprocal, taken as a density of the parameter itself. It
#' is vague (improper in effect: its density grows with the parameter) and
#' leaves the rate to the dates.
#'
#' The accumulation rate of the model is the mean of its Poisson-gamma
#' (Tweedie) accumulation per unit of depth. Between two neighbouring
#' dated depths, the age difference is that mean times their depth
#' difference plus one further gamma increment of mean `0.8 * d * m^0.2`
#' thousand years, whatever the depth difference (`m` the rate in thousands
#' of years per metre, `d` the dispersion). The parameter is thus not
#' exactly the average number of years per depth unit of the core, least
#' of all for dates close together: for the actual rates, by depth and by
#' age, use [accumulation()] on the fit.
#'
#' The dispersion has no unit of its own that a user would know: it is the
#' `d` of the model, for which the variance of the accumulation over a
#' depth difference `h` (m) is `d * m^1.2 * h` (in kyr squared), so it is
#' in kyr^0.8 m^0.2. Fits of cores dated every few cm put it mostly between
#' 0.01 and 0.5: look at its posterior under the default prior
#' (`plot(fit, type = "parameters")`) before setting one.
#'
#' @param mean The prior mean: of the accumulation rate, in years per
#'   depth unit of the fit (yr/cm for depths in cm, yr/mm for depths in
#'   mm); of the dispersion, in the model's units (see Details).
#' @param shape The shape of the gamma prior, positive; 1.5 by default.
#' @param x A prior.
#' @param ... Not used.
#' @return An object of class `sedalith_prior`: a list of the `parameter`
#'   (`"accumulation"` or `"dispersion"`), the `mean`, the `shape` and the
#'   `rate` (`shape / mean`) of the gamma density. Its print method gives
#'   the prior and its central 95% interval.
#' @seealso [fit_chronology()], `plot(fit, type = "parameters")` for each
#'   prior drawn over its posterior.
#' @examples
#' accumulation_prior(mean = 20, shape = 1.5)
#' dispersion_prior(mean = 0.1, shape = 2)
#' core <- simulate_core(4, seed = 1)
#' fit <- fit_chronology(core, iterations = 3000, burn_in = 1000, seed = 1,
#'                       accumulation_prior = accumulation_prior(40, shape = 50))
#' attr(summary(fit), "parameters")
#' plot(fit, type = "parameters")
#' @export
accumulation_prior <- function(mean, shape = 1.5) {
  new_prior("accumulation", mean, shape)
}

#' @rdname accumulation_prior
#' @export
dispersion_prior <- function(mean, shape = 1.5) {
  new_prior("dispersion", mean, shape)
}

new_prior <- function(parameter, mean, shape) {
  for (arg in c("mean", "shape")) {
    value <- get(arg)
    if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
        value <= 0) {
      stop(sprintf("`%s` of the %s prior must be a single positive number.",
                   arg, parameter), call. = FALSE)
    }
  }
  structure(list(parameter = parameter, mean = as.double(mean),
                 shape = as.double(shape), rate = as.double(shape / mean)),
            class = "sedalith_prior")
}

#' @rdname accumulation_prior
#' @export
print.sedalith_prior <- function(x, ...) {
  check_no_dots(...)
  bounds <- stats::qgamma(c(0.025, 0.975), x$shape, rate = x$rate)
  unit <- if (x$parameter == "accumulation") " yr per depth unit" else ""
  cat(sprintf(paste0("Prior of the %s: gamma of mean %s%s and shape %s ",
                     "(rate %s); 95%% of it between %s and %s.\n"),
              if (x$parameter == "accumulation") "accumulation rate" else "dispersion",
              format(x$mean), unit, format(x$shape), format(signif(x$rate, 4)),
              format(signif(bounds[1], 3)), format(signif(bounds[2], 3))))
  invisible(x)
}

# The priors of a fit, checked against its sections: `mean` and
# `dispersion`, the sampler's settings (c(kind, a, b) per section, the
# rate's in kyr per m), and `given`, the priors per section as given (NULL
# for the default), for summaries and figures.
chronology_priors <- function(accumulation, dispersion, sections, unit,
                              sampler) {
  per_section <- function(prior, what, parameter) {
    if (is.null(prior)) return(vector("list", sections))
    constructor <- sprintf("%s_prior()", parameter)
    if (inherits(prior, "sedalith_prior")) prior <- list(prior)
    if (!is.list(prior) || !all(vapply(prior, function(p) {
      is.null(p) || inherits(p, "sedalith_prior")
    }, logical(1)))) {
      stop(sprintf(paste0("`%s` must be a prior made by %s, such as %s(mean ",
                          "= %s, shape = 1.5), or a list of one per section."),
                   what, constructor, sub("\\(\\)", "", constructor),
                   if (parameter == "accumulation") "20" else "0.1"),
           call. = FALSE)
    }
    wrong <- vapply(prior, function(p) !is.null(p) && p$parameter != parameter,
                    logical(1))
    if (any(wrong)) {
      stop(sprintf(paste0("`%s` holds a prior of the %s; make it with %s."),
                   what, prior[[which(wrong)[1]]]$parameter, constructor),
           call. = FALSE)
    }
    if (length(prior) == 1L) prior <- rep(prior, sections)
    if (length(prior) != sections) {
      stop(sprintf(paste0("`%s` is a list of %d priors, but the core has %d ",
                          "section%s of accumulation (separated by its ",
                          "hiatuses and boundaries): give one prior for all, ",
                          "or one per section."), what, length(prior), sections,
                   if (sections == 1L) "" else "s"), call. = FALSE)
    }
    prior
  }
  given <- list(accumulation = per_section(accumulation, "accumulation_prior",
                                           "accumulation"),
                dispersion = per_section(dispersion, "dispersion_prior",
                                         "dispersion"))
  informative <- !vapply(c(given$accumulation, given$dispersion), is.null,
                         logical(1))
  if (any(informative) && sampler != "adaptive") {
    stop(paste0("`accumulation_prior` and `dispersion_prior` need the ",
                "adaptive sampler; leave `sampler` at its default."),
         call. = FALSE)
  }
  setting <- function(prior, scale) {
    if (is.null(prior)) return(adaptive_vague_prior)
    # A gamma prior of the parameter times `scale` is a gamma prior of the
    # parameter with its rate times `scale`.
    c(kind = 1, a = prior$shape, b = prior$rate * scale)
  }
  # The sampler's mean m in kyr per m is the rate in yr per unit divided
  # by 10 cm per unit.
  to_rate <- 10 * depth_unit_cm[[unit]]
  list(mean = unlist(lapply(given$accumulation, setting, scale = to_rate),
                     use.names = FALSE),
       dispersion = unlist(lapply(given$dispersion, setting, scale = 1),
                           use.names = FALSE),
       given = if (any(informative)) given)
}
