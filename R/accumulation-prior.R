#' Priors of the accumulation rate and of its dispersion
#'
#' `accumulation_prior()` sets a gamma prior on the accumulation mean of
#' the model, in years per depth unit (yr/cm by default), by its mean and
#' shape: the larger the shape, the more the prior holds the rate near its
#' mean (its coefficient of variation is `1 / sqrt(shape)`).
#' `dispersion_prior()` sets a gamma prior on the dispersion of the
#' accumulation, most simply by the coefficient of variation (CV) of the
#' age accumulated over a depth (`cv` over `over` depth units), or by its
#' mean in the model's units. Pass them to [fit_chronology()] as
#' `accumulation_prior` and `dispersion_prior`: one prior for every
#' section of the core, or a list of one per section (sections are
#' separated by hiatuses and boundaries; `NULL` in the list keeps the
#' default prior for that section). Each prior is checked once, when it is
#' made.
#'
#' @section The default priors: Without them, [fit_chronology()] takes
#'   `accumulation_prior()` and `dispersion_prior()`, proper and weakly
#'   informative:
#'   \itemize{
#'     \item the accumulation mean is gamma of shape 1.5 whose mean is
#'       chosen from the dates, section by section: the median of the
#'       slopes between every two dated depths of the section (the
#'       difference of the median ages of their calibrated dates over
#'       their depth difference; for two dated depths, the slope between
#'       them), rounded to 1, 2 or 5 times a power of ten, as field users
#'       do (22.4 yr/cm gives 20). A section without two dated depths of
#'       increasing age takes the value of the whole core; a core without
#'       any, 20 yr/cm. 95% of this prior lies between 0.07 and 3.1 times
#'       its mean;
#'     \item the dispersion is gamma of shape 1.5 whose mean gives the age
#'       accumulated over 1 cm a CV of 2 at the accumulation prior's mean
#'       (a CV of 0.63 over 10 cm); 95% of it gives CVs between 0.54 and
#'       3.5 over 1 cm.
#'   }
#'   The vague priors of earlier versions (and of the classic sampler),
#'   the gamma density of shape 0.01 and scale 100 of the parameter's
#'   reciprocal taken as a density of the parameter itself, are improper in
#'   effect (their density grows with the parameter): ask for them with
#'   `accumulation_prior("vague")` and `dispersion_prior("vague")`, which
#'   give the fits of earlier versions for a given seed. On a core of few
#'   dates they let the rate and the ages beyond the dates run to absurd
#'   values.
#'
#' @section How the dispersion prior sets the intervals: The dispersion
#'   says how much the age may stray from a steady accumulation between
#'   dated depths, and so how much each date may borrow from its
#'   neighbours: the lower it is, the narrower the intervals. The dates of
#'   most cores cannot tell a steady core from a variable one (the
#'   straying of a steady core is far smaller than the calibrated dates'
#'   errors, and so is much of a variable core's), so the posterior of the
#'   dispersion stays close to its prior and the prior decides. On
#'   simulated cores of 5 to 30 dates with radiocarbon errors of 25 to 60
#'   years (`bench/README.md` of the source), the default prior's 95%
#'   intervals cover the true ages about 95% of the time on cores whose
#'   1-cm slices vary by a CV of 0.8, and about 99% of the time on cores
#'   as steady as a CV of 0.1: on steady cores they are conservative. No
#'   single prior does both, because no prior can tell the two apart where
#'   the dates do not. If independent evidence (laminations, a uniform
#'   lithology) shows the core accumulated steadily, a lower prior, such as
#'   `dispersion_prior(cv = 0.5)`, narrows the intervals (by about a third
#'   on those cores), at the price of intervals too narrow if the core was
#'   in fact variable (on the variable cores they then cover about 88%).
#'
#' @section The accumulation model and its rates: Between two neighbouring
#'   depths of the model (dated depths, and the depths of hiatuses and
#'   boundaries), `h` depth units apart, the age difference is the sum of
#'   `1 + N` gamma increments of shape 4, `N` Poisson: a compound
#'   Poisson-gamma (Tweedie) accumulation with one increment more, which
#'   every interval carries whatever its thickness. The model's parameters
#'   are
#'   \describe{
#'     \item{the accumulation mean `m`}{(the draws' `accumulation_rate`, in
#'       yr per depth unit): the mean of the Poisson-gamma accumulation per
#'       depth unit, the increment that every interval adds left out;}
#'     \item{the dispersion `d`}{(the draws' `dispersion`, in the model's
#'       units, kyr^0.8 m^0.2): with `m` in kyr per m and `h` in m, the
#'       Poisson count has mean `m^0.8 h / (0.8 d)` and each increment mean
#'       `0.8 d m^0.2` kyr, so the accumulation over `h` has mean `m h` and
#'       variance `d m^1.2 h`.}
#'   }
#'   The CV of the age accumulated over a depth `h` is thus
#'   `sqrt(d / (m^0.8 h))`: it falls as the square root of the depth (a
#'   CV of 2 over 1 cm is 0.63 over 10 cm), and it is the number a user
#'   can judge: how much the years in a slice of that thickness vary from
#'   slice to slice. The age difference between two neighbouring depths of
#'   the model has mean `m h + 0.8 d m^0.2` (kyr): the extra increment adds
#'   `0.8 d m^0.2` to every interval.
#'
#'   The accumulation rate that summaries, reports and figures show (the
#'   draws' `accumulation_rate_core`) is the rate the core had: per draw,
#'   the age at the deepest depth of each section less the age at its top,
#'   over its depth span (in the fit's depth unit, slumps included as
#'   [accumulation()] includes them), the extra increments of its intervals
#'   included. It is the mean over the section of the rates of
#'   [accumulation()], and it is larger than `m` by the extra increments:
#'   on a core dated every 2.5 cm, about twice as large.
#'
#'   With `fit_chronology(accumulation_model = "gamma")` the age difference
#'   over `h` is instead one gamma variate of shape `m^0.8 h / d` and scale
#'   `d m^0.2` kyr: a gamma process in depth of the same mean `m h` and
#'   variance `d m^1.2 h`, so that `m`, `d`, the CV over a depth and these
#'   priors mean the same, but without the extra increment: the law over
#'   two parts of an interval convolves to the law over the whole, thin
#'   intervals have the expected rate of thick ones, and the rate the core
#'   had is close to `m`.
#'
#' @param mean The prior mean: of the accumulation mean, in years per
#'   depth unit of the fit (yr/cm for depths in cm, yr/mm for depths in
#'   mm), or `NULL` (the default) for one chosen from the dates when the
#'   core is fitted; of the dispersion, in the model's units (see the
#'   section on the model), or `NULL` to give `cv`. `"vague"` for the vague
#'   prior of earlier versions.
#' @param shape The shape of the gamma prior, positive; 1.5 by default.
#' @param cv The coefficient of variation of the age accumulated over
#'   `over` depth units, at the accumulation prior's mean, that the
#'   dispersion prior's mean gives: 2 by default (over 1 cm).
#' @param over The depth over which `cv` is given, in the fit's depth
#'   unit; by default 1 cm (1 for a fit in cm, 10 in mm, 0.01 in m).
#' @param x A prior.
#' @param ... Not used.
#' @return An object of class `sedalith_prior`: a list of the `parameter`
#'   (`"accumulation"` or `"dispersion"`), the `mean`, the `shape` and the
#'   `rate` (`shape / mean`) of the gamma density (`NULL` where they are
#'   chosen when fitted), and for a dispersion prior by its CV, `cv` and
#'   `over`; `vague` is `TRUE` for the vague prior. A fit holds its
#'   priors in `priors`, resolved: the means chosen, with `source`
#'   (`"dates"`, `"given"` or `"vague"`). Its print method gives the prior
#'   and its central 95% interval.
#' @seealso [fit_chronology()], `plot(fit, type = "parameters")` for each
#'   prior drawn over its posterior, in years per depth unit and as a CV.
#' @examples
#' accumulation_prior(mean = 20, shape = 1.5)
#' dispersion_prior(cv = 1, over = 5)
#' dispersion_prior(mean = 0.1, shape = 2)
#' accumulation_prior()  # the default, its mean from the dates
#' core <- simulate_core(4, seed = 1)
#' fit <- fit_chronology(core, iterations = 3000, burn_in = 1000, seed = 1,
#'                       accumulation_prior = accumulation_prior(40, shape = 50))
#' attr(summary(fit), "parameters")
#' plot(fit, type = "parameters")
#' @export
accumulation_prior <- function(mean = NULL, shape = 1.5) {
  if (identical(mean, "vague")) return(vague_prior("accumulation"))
  check_prior_number(shape, "shape", "accumulation")
  if (is.null(mean)) {
    return(structure(list(parameter = "accumulation", mean = NULL,
                          shape = as.double(shape), rate = NULL),
                     class = "sedalith_prior"))
  }
  new_prior("accumulation", mean, shape)
}

#' @rdname accumulation_prior
#' @export
dispersion_prior <- function(mean = NULL, shape = 1.5, cv = NULL,
                             over = NULL) {
  if (identical(mean, "vague")) return(vague_prior("dispersion"))
  check_prior_number(shape, "shape", "dispersion")
  if (!is.null(mean)) {
    if (!is.null(cv) || !is.null(over)) {
      stop(paste0("Give the dispersion prior by its `mean` or by `cv` (and ",
                  "`over`), not both."), call. = FALSE)
    }
    return(new_prior("dispersion", mean, shape))
  }
  if (is.null(cv)) cv <- default_dispersion_cv
  check_prior_number(cv, "cv", "dispersion")
  if (!is.null(over)) check_prior_number(over, "over", "dispersion")
  structure(list(parameter = "dispersion", mean = NULL,
                 shape = as.double(shape), rate = NULL, cv = as.double(cv),
                 over = if (!is.null(over)) as.double(over)),
            class = "sedalith_prior")
}

# The CV over 1 cm of the default dispersion prior.
default_dispersion_cv <- 2

# The rate of a core without two dated depths of increasing age (yr/cm).
default_accumulation_mean <- 20

check_prior_number <- function(value, arg, parameter) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
      value <= 0) {
    stop(sprintf("`%s` of the %s prior must be a single positive number%s.",
                 arg, parameter,
                 if (arg == "mean") ', NULL (chosen from the dates) or "vague"'
                 else ""), call. = FALSE)
  }
  invisible()
}

new_prior <- function(parameter, mean, shape) {
  check_prior_number(mean, "mean", parameter)
  check_prior_number(shape, "shape", parameter)
  structure(list(parameter = parameter, mean = as.double(mean),
                 shape = as.double(shape), rate = as.double(shape / mean)),
            class = "sedalith_prior")
}

vague_prior <- function(parameter) {
  structure(list(parameter = parameter, vague = TRUE), class = "sedalith_prior")
}

prior_is_vague <- function(prior) is.null(prior) || isTRUE(prior$vague)

#' @rdname accumulation_prior
#' @export
print.sedalith_prior <- function(x, ...) {
  check_no_dots(...)
  cat(prior_text(x), "\n", sep = "")
  invisible(x)
}

# What a prior is, in one sentence; `unit` the depth unit of a fit's
# resolved prior.
prior_text <- function(x, unit = NULL) {
  what <- if (x$parameter == "accumulation") "accumulation mean" else "dispersion"
  if (isTRUE(x$vague)) {
    return(sprintf(paste0("Prior of the %s: the vague prior of earlier ",
                          "versions (improper in effect)."), what))
  }
  per <- if (is.null(unit)) "depth unit" else unit
  if (is.null(x$mean)) {
    return(if (x$parameter == "accumulation") {
      sprintf(paste0("Prior of the accumulation mean: gamma of shape %s, its ",
                     "mean chosen from the dates when fitted."), format(x$shape))
    } else {
      sprintf(paste0("Prior of the dispersion: gamma of shape %s whose mean ",
                     "gives the age accumulated over %s a CV of %s at the ",
                     "accumulation prior's mean; 95%% of it gives CVs from ",
                     "%s to %s."), format(x$shape),
              if (is.null(x$over)) "1 cm" else
                sprintf("%s %s%s", format(x$over), per,
                        if (is.null(unit) && x$over != 1) "s" else ""),
              format(x$cv), format(signif(x$cv * prior_cv_bounds(x$shape)[1], 2)),
              format(signif(x$cv * prior_cv_bounds(x$shape)[2], 2)))
    })
  }
  bounds <- stats::qgamma(c(0.025, 0.975), x$shape, rate = x$rate)
  text <- sprintf(paste0("Prior of the %s: gamma of mean %s%s and shape %s ",
                         "(rate %s); 95%% of it between %s and %s"),
                  what, format(signif(x$mean, 4)),
                  if (x$parameter == "accumulation") sprintf(" yr per %s", per) else "",
                  format(x$shape), format(signif(x$rate, 4)),
                  format(signif(bounds[1], 3)), format(signif(bounds[2], 3)))
  if (!is.null(x$cv)) {
    text <- sprintf("%s: a CV of %s of the age over %s %s at the rate %s yr/%s", text,
                    format(x$cv), format(x$over), per,
                    format(signif(x$at, 4)), per)
  }
  if (identical(x$source, "dates")) text <- paste0(text, ", chosen from the dates")
  paste0(text, ".")
}

# The CVs of the 2.5% and 97.5% quantiles of a gamma prior of shape
# `shape` on d, relative to the CV at its mean.
prior_cv_bounds <- function(shape) {
  sqrt(stats::qgamma(c(0.025, 0.975), shape, rate = shape))
}

# The coefficient of variation of the age accumulated over `over` depth
# units of `unit`, at accumulation mean `rate` (yr per unit) and
# dispersion `d`: sqrt(d / (m^0.8 h)), m in kyr per m, h in m.
accumulation_cv <- function(rate, d, over, unit) {
  m <- yr_unit_to_kyr_m(rate, unit)
  h <- depth_to_m(over, unit)
  sqrt(d / (m^0.8 * h))
}

# The dispersion whose CV over `over` units is `cv` at rate `rate`.
accumulation_cv_dispersion <- function(cv, rate, over, unit) {
  m <- yr_unit_to_kyr_m(rate, unit)
  h <- depth_to_m(over, unit)
  cv^2 * m^0.8 * h
}

# 1, 2 or 5 times a power of ten, the nearest to x on the log scale.
nice_rate <- function(x) {
  power <- 10^floor(log10(x))
  candidates <- c(1, 2, 5, 10) * power
  candidates[which.min(abs(log(candidates / x)))]
}

# The median calendar age (cal BP) of each date on its own curve, after
# its reservoir offset; a calendar date its age.
date_median_ages <- function(table, curve, curves = list()) {
  corrected <- chronology_corrected_dates(table)
  key <- if (is.null(table$curve)) rep("", nrow(table)) else table$curve
  vapply(seq_len(nrow(table)), function(i) {
    if (key[i] == "calendar") return(corrected$age[i])
    grid <- curve_grid_density(corrected$age[i], corrected$error[i],
                               curve_of_key(key[i], curve, curves))
    grid$cal[which(cumsum(grid$density) >= 0.5)[1]]
  }, numeric(1))
}

# The default mean of the accumulation prior of each section, in yr per
# cm of the model's depth: the median slope of the dates' median ages
# between every two dated depths of the section (at most 300 depths,
# evenly chosen), rounded by nice_rate(); that of the whole core for a
# section without two dated depths of increasing age, and 20 yr/cm for a
# core without any. `table` is the model's (depths in cm, slumps removed).
dated_accumulation_means <- function(table, curve, curves, structure) {
  median_age <- date_median_ages(table, curve, curves)
  depth <- sort(unique(table$depth))
  age <- vapply(depth, function(z) stats::median(median_age[table$depth == z]),
                numeric(1))
  slope <- function(keep) {
    z <- depth[keep]
    a <- age[keep]
    if (length(z) > 300L) {
      pick <- unique(round(seq(1, length(z), length.out = 300L)))
      z <- z[pick]
      a <- a[pick]
    }
    if (length(z) < 2L) return(NA_real_)
    pairs <- which(upper.tri(diag(length(z))), arr.ind = TRUE)
    s <- stats::median((a[pairs[, 2]] - a[pairs[, 1]]) /
                         (z[pairs[, 2]] - z[pairs[, 1]]), na.rm = TRUE)
    if (is.finite(s) && s > 0) s else NA_real_
  }
  whole <- slope(rep(TRUE, length(depth)))
  if (is.na(whole)) whole <- default_accumulation_mean
  sections <- if (is.null(structure)) 1L else structure$sections
  vapply(seq_len(sections), function(s) {
    rate <- if (is.null(structure)) whole else {
      j <- which(structure$section == s)
      nodes <- structure$node_depth[c(min(j), max(j) + 1L)]
      slope(depth >= nodes[1] & depth <= nodes[2])
    }
    nice_rate(if (is.na(rate)) whole else rate)
  }, numeric(1))
}

# The priors of a fit, checked against its sections and resolved: `mean`
# and `dispersion`, the sampler's settings (c(kind, a, b) per section, the
# rate's in kyr per m), and `given`, the priors per section as resolved
# (the means chosen, each with its `source`), for summaries and figures;
# NULL for the classic sampler's own priors. `dated_means()` gives the
# default accumulation means per section (yr/cm of the model's depth).
chronology_priors <- function(accumulation, dispersion, sections, unit,
                              sampler, dated_means = NULL) {
  per_section <- function(prior, what, parameter) {
    if (is.null(prior)) return(vector("list", sections))
    constructor <- sprintf("%s_prior()", parameter)
    if (inherits(prior, "sedalith_prior")) prior <- list(prior)
    if (!is.list(prior) || !all(vapply(prior, function(p) {
      is.null(p) || inherits(p, "sedalith_prior")
    }, logical(1)))) {
      stop(sprintf(paste0("`%s` must be a prior made by %s, such as %s, or a ",
                          "list of one per section."),
                   what, constructor,
                   if (parameter == "accumulation") "accumulation_prior(mean = 20, shape = 1.5)"
                   else "dispersion_prior(cv = 1, over = 5)"),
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
  accumulation <- per_section(accumulation, "accumulation_prior", "accumulation")
  dispersion <- per_section(dispersion, "dispersion_prior", "dispersion")
  if (sampler != "adaptive") {
    # The classic sampler has its vague priors, and no other.
    if (!all(vapply(c(accumulation, dispersion), prior_is_vague, logical(1)))) {
      stop(paste0("`accumulation_prior` and `dispersion_prior` need the ",
                  "adaptive sampler; leave `sampler` at its default (the ",
                  "classic sampler has its own vague priors)."),
           call. = FALSE)
    }
    return(list(mean = adaptive_vague_prior, dispersion = adaptive_vague_prior,
                given = NULL))
  }
  means <- NULL
  dated <- function(s) {
    if (is.null(means)) means <<- dated_means()
    yr_cm_to_yr_unit(means[s], unit)
  }
  resolve_accumulation <- function(prior, s) {
    if (is.null(prior)) prior <- accumulation_prior()
    if (isTRUE(prior$vague)) return(c(prior, list(source = "vague")))
    source <- "given"
    if (is.null(prior$mean)) {
      prior <- new_prior("accumulation", dated(s), prior$shape)
      source <- "dates"
    }
    c(unclass(prior), list(source = source))
  }
  resolve_dispersion <- function(prior, s, rate_prior) {
    if (is.null(prior)) prior <- dispersion_prior()
    if (isTRUE(prior$vague)) return(c(prior, list(source = "vague")))
    if (!is.null(prior$mean)) return(c(unclass(prior), list(source = "given")))
    # The CV at the accumulation prior's mean, or at the dates' rate
    # under a vague accumulation prior.
    at <- if (is.null(rate_prior$mean)) dated(s) else rate_prior$mean
    over <- if (is.null(prior$over)) cm_to_depth(1, unit) else prior$over
    mean <- accumulation_cv_dispersion(prior$cv, at, over, unit)
    c(unclass(new_prior("dispersion", mean, prior$shape)),
      list(cv = prior$cv, over = over, at = at,
           source = if (is.null(prior$over) &&
                        prior$cv == default_dispersion_cv) "default" else "given"))
  }
  given <- list(accumulation = vector("list", sections),
                dispersion = vector("list", sections))
  for (s in seq_len(sections)) {
    given$accumulation[[s]] <- structure(resolve_accumulation(accumulation[[s]], s),
                                         class = "sedalith_prior")
    given$dispersion[[s]] <- structure(
      resolve_dispersion(dispersion[[s]], s, given$accumulation[[s]]),
      class = "sedalith_prior")
  }
  setting <- function(prior, scale) {
    if (isTRUE(prior$vague)) return(adaptive_vague_prior)
    # A gamma prior of the parameter times `scale` is a gamma prior of the
    # parameter with its rate times `scale`.
    c(kind = 1, a = prior$shape, b = prior$rate * scale)
  }
  # The sampler's mean m in kyr per m is the rate in yr per unit divided
  # by 10 cm per unit.
  to_rate <- yr_unit_per_kyr_m(unit)
  list(mean = unlist(lapply(given$accumulation, setting, scale = to_rate),
                     use.names = FALSE),
       dispersion = unlist(lapply(given$dispersion, setting, scale = 1),
                           use.names = FALSE),
       given = given)
}
