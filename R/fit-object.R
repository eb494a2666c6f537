#' What a fitted chronology holds
#'
#' [fit_chronology()] gives an object of class `sedalith_fit`, a list of
#' the fields below. It is made by one constructor, checked by one
#' validator and carries the version of its layout, so that a fit saved
#' by an earlier version of sedalith (with [saveRDS()]) is brought to the
#' current layout where it enters any function of the package: it loads,
#' prints, predicts, plots and reports as it did.
#'
#' @section Fields:
#' \describe{
#'   \item{`chains`}{the draws, stored once: a list of one element per
#'     chain, each a list of
#'     \describe{
#'       \item{`ages`}{posterior calendar ages of the dated depths (cal BP),
#'         a matrix of one row per kept iteration and one column per date
#'         in depth order;}
#'       \item{`node_ages`}{for the adaptive sampler, where they differ from
#'         `ages`, the ages of the model's chain of depths (`structure`):
#'         one per depth of dates, two at each hiatus;}
#'       \item{`outlier1`, `outlier2`}{outlier indicators (0 or 1) of kind 1
#'         and 2, integer matrices of the same shape as `ages`;}
#'       \item{`shift1`, `shift2`}{the outlier shifts of the radiocarbon ages
#'         (radiocarbon years), matrices of the same shape;}
#'       \item{`accumulation_mean`}{the model's accumulation mean as the
#'         samplers give it, in thousands of years per metre, one per kept
#'         iteration (a column per section of a core of several): the
#'         values the predictions start from. Read it in years per depth
#'         unit as `fit$accumulation_rate` (see below);}
#'       \item{`dispersion`}{the accumulation dispersion, of the same
#'         shape;}
#'       \item{`log_density`}{for the adaptive sampler, the log posterior
#'         density (outliers summed out, up to a constant) of each kept
#'         iteration.}
#'     }}
#'   \item{`dates`}{the table of dates in depth order, with the columns
#'     `id`, `age`, `error`, `depth`, `thickness`, `prior1`, `prior2`
#'     (depths as given, in `depth_unit`), and where the table gives them
#'     `f14c`, `curve` (keys such as `"intcal20"`, `"calendar"`, or `""` for
#'     `curve`), `reservoir` and `reservoir_error`;}
#'   \item{`curve`}{the curve: its `name`, and for a curve file or a curve
#'     of one's own (not a bundled curve) its values, radiocarbon age `c14`
#'     and error `sd` in years per calendar year from -5 BP (or from
#'     `first_year`). A fit holds no path, so it can be saved and used in
#'     another R session or on another machine;}
#'   \item{`settings`}{`iterations` (the iterations each chain ran),
#'     `burn_in`, `thinning` (of the records kept), `seed`, `records` (the
#'     kept iterations of all chains), the number of `chains` and the
#'     `sampler` that ran (`"adaptive"` or `"classic"`), for the adaptive
#'     sampler with its `accumulation_model` (`"tweedie"` or `"gamma"`);
#'     for `iterations = "auto"` also why the run `stopped` (`"converged"` or `"time
#'     limit"`), the number of `blocks` run and the `time_limit`;}
#'   \item{`structure`}{the chain of depths of the model (in cm, slumps
#'     removed) that the adaptive sampler ran on, with its `sections`;
#'     `NULL` for the classic sampler;}
#'   \item{`depth_unit`, `hiatus`, `hiatus_max`, `boundary`, `slump`}{the
#'     settings of the core, in the unit given;}
#'   \item{`priors`}{the priors of the adaptive sampler per section,
#'     resolved (see [accumulation_prior()]); `NULL` for the classic
#'     sampler;}
#'   \item{`curves`}{only where the dates name curves of one's own: their
#'     values, as `curve` holds them;}
#'   \item{`version`}{the version of this layout, a whole number (2). Fits
#'     saved by sedalith 0.1.0 and earlier hold none.}
#' }
#'
#' @section Reading the draws:
#' `fit$ages`, `fit$outlier1`, `fit$outlier2`, `fit$shift1`, `fit$shift2`,
#' `fit$dispersion`, `fit$log_density` and `fit$accumulation_rate` (and the
#' same with `[[`) give a part of the draws with the chains pooled, chain
#' after chain: `fit$ages` is the matrix of every kept iteration of every
#' chain. `fit$accumulation_rate` is the model's accumulation mean in years
#' per depth unit (cm by default), the chains' `accumulation_mean` times 10
#' and converted to the depth unit; it is not the rate the core had (see
#' [accumulation_prior()] for how the two relate). Every other name gives
#' the field as it is. For the draws of each chain apart, use
#' [posterior::as_draws_array()][as_draws.sedalith_fit] or
#' [coda::as.mcmc.list()][as_draws.sedalith_fit].
#' @name sedalith_fit
#' @seealso [fit_chronology()], which makes it.
NULL

# The layout of a fit this version makes. Layout 1, of version 0.1.0,
# carried no version and held the accumulation mean twice in each chain
# (`accumulation_mean` in kyr/m and `accumulation_rate` in yr per depth
# unit); earlier layouts are described by upgrade_sedalith_fit().
fit_version <- 2L

# The fields of a fit, in their order; `curves` only where the dates name
# a user's curve, `version` last.
fit_fields <- c("chains", "dates", "curve", "settings", "structure", "hiatus",
                "hiatus_max", "boundary", "slump", "depth_unit", "priors")

# The parts of each chain as stored, in their order, and the parts of the
# draws that `fit$...` pools (the accumulation mean in the user's unit).
fit_chain_parts <- c("ages", "node_ages", "outlier1", "shift1", "outlier2",
                     "shift2", "accumulation_mean", "dispersion", "log_density")
fit_draw_parts <- c("ages", "node_ages", "outlier1", "shift1", "outlier2",
                    "shift2", "accumulation_rate", "dispersion", "log_density")

# A fit from its fields, in the current layout: each chain keeps the parts
# of fit_chain_parts only (a run's other results, such as the sampler's
# state or a rate in other units, are left out).
new_sedalith_fit <- function(chains, dates, curve, settings, structure = NULL,
                             hiatus = NULL, hiatus_max = NULL, boundary = NULL,
                             slump = NULL, depth_unit = "cm", priors = NULL,
                             curves = NULL) {
  chains <- lapply(chains, function(chain) {
    chain[intersect(fit_chain_parts, names(chain))]
  })
  fit <- list(chains = chains, dates = dates, curve = curve,
              settings = settings, structure = structure, hiatus = hiatus,
              hiatus_max = hiatus_max, boundary = boundary, slump = slump,
              depth_unit = depth_unit, priors = priors)
  if (length(curves)) fit[["curves"]] <- curves
  fit[["version"]] <- fit_version
  structure(fit, class = "sedalith_fit")
}

# The model's accumulation mean in years per depth unit from the samplers'
# kyr per m, and back: the one place the two units of the accumulation
# meet. The first gives, bit for bit, the rates fits always showed.
fit_accumulation_rate <- function(mean, unit) {
  yr_cm_to_yr_unit(kyr_m_to_yr_cm(mean), unit)
}
fit_accumulation_mean <- function(rate, unit) yr_unit_to_kyr_m(rate, unit)

# The chains of a fit, each as a list of the parts of its draws in the
# units users read: `accumulation_rate` (yr per depth unit) in place of
# the samplers' `accumulation_mean`.
fit_chains <- function(fit) {
  unit <- .subset2(fit, "depth_unit")
  lapply(.subset2(fit, "chains"), function(chain) {
    k <- match("accumulation_mean", names(chain))
    if (is.na(k)) return(chain)
    chain[[k]] <- fit_accumulation_rate(chain[[k]], unit)
    names(chain)[k] <- "accumulation_rate"
    chain
  })
}

# One part of a fit's draws (a name of fit_draw_parts, or
# "accumulation_mean" for the samplers' own values, which the predictions
# read), the chains pooled chain after chain; NULL for a part the fit
# holds none of (node_ages and log_density of the classic sampler).
fit_draws <- function(fit, part) {
  stored <- if (identical(part, "accumulation_rate")) "accumulation_mean" else part
  chains <- .subset2(fit, "chains")
  if (is.null(chains[[1]][[stored]])) return(NULL)
  values <- if (length(chains) == 1L) chains[[1]][[stored]] else
    pool_chains(chains, stored)[[1]]
  if (identical(part, "accumulation_rate")) {
    values <- fit_accumulation_rate(values, .subset2(fit, "depth_unit"))
  }
  values
}

# `$` and `[[` of a fit: its fields as they are, and the parts of the
# draws pooled (see ?sedalith_fit), from a fit of any version. The
# package's own code reads the draws through fit_chains() and fit_draws().
#' @export
`$.sedalith_fit` <- function(x, name) fit_field(x, name)

#' @export
`[[.sedalith_fit` <- function(x, i, ...) fit_field(x, i)

fit_field <- function(x, i) {
  if (is.character(i) && length(i) == 1L && !(i %in% names(x))) {
    if (!(i %in% fit_draw_parts)) return(NULL)
    return(fit_draws(upgrade_sedalith_fit(x), i))
  }
  .subset2(x, i)
}

#' @exportS3Method utils::str sedalith_fit
str.sedalith_fit <- function(object, ...) {
  # The draws as users read them: the samplers' own units stay hidden. A
  # broken fit is shown as it is, not refused: str() is for looking into it.
  object <- upgrade_sedalith_fit(object, "object")
  shown <- unclass(object)
  shown$chains <- tryCatch(fit_chains(object), error = function(e) shown$chains)
  cat("A sedalith_fit: ")
  utils::str(shown, ...)
}

# A fit where it enters a function of the package: brought to the current
# layout and checked, once, so that the code behind reads one shape.
fit_entry <- function(fit, arg = "fit") {
  validate_sedalith_fit(upgrade_sedalith_fit(fit, arg), arg)
}

# A fit of an earlier layout in the current one; a current fit as it is.
# The layouts before it:
# - 0.1.0 (layout 1, no version): each chain held the accumulation mean
#   twice, as `accumulation_mean` (kyr/m) and `accumulation_rate` (yr per
#   depth unit); the first is kept, the second is derived when read.
# - the development versions before it: the draws of a single chain
#   stood in the fit itself, pooled beside `chains` for several; the
#   accumulation mean in yr/cm only (`accumulation_rate`); no
#   `depth_unit` (cm), no `chains`, `records` or `sampler` in the
#   settings (one chain; the classic sampler, the only one before the
#   adaptive one came with `sampler`); no `structure`,
#   `hiatus`, `boundary`, `slump` or `priors`; a curve's path beside its
#   values.
upgrade_sedalith_fit <- function(fit, arg = "fit") {
  fit_check_class(fit, arg)
  version <- .subset2(fit, "version")
  if (identical(version, fit_version)) return(fit)
  fit_check_version(version, arg)
  class <- class(fit)
  fit <- unclass(fit)
  # `[[` throughout: `$` of a plain list would take `curves` for `curve`.
  pooled <- intersect(c(fit_chain_parts, "accumulation_rate"), names(fit))
  if (is.null(fit[["chains"]])) fit[["chains"]] <- list(fit[pooled])
  fit[pooled] <- NULL
  for (name in setdiff(fit_fields, names(fit))) fit[name] <- list(NULL)
  if (is.null(fit[["depth_unit"]])) fit[["depth_unit"]] <- "cm"
  unit <- fit[["depth_unit"]]
  if (is.character(unit) && length(unit) == 1L && unit %in% names(depth_unit_cm)) {
    fit[["chains"]] <- lapply(fit[["chains"]], function(chain) {
      if (is.null(chain[["accumulation_mean"]]) &&
          !is.null(chain[["accumulation_rate"]])) {
        chain[["accumulation_mean"]] <-
          fit_accumulation_mean(chain[["accumulation_rate"]], unit)
      }
      chain[intersect(fit_chain_parts, names(chain))]
    })
  }
  settings <- fit[["settings"]]
  if (is.list(settings) && is.list(fit[["chains"]])) {
    if (is.null(settings[["records"]])) {
      settings[["records"]] <- sum(vapply(fit[["chains"]], function(chain) {
        NROW(chain[["ages"]])
      }, integer(1)))
    }
    if (is.null(settings[["chains"]])) settings[["chains"]] <- length(fit[["chains"]])
    if (is.null(settings[["sampler"]])) settings[["sampler"]] <- "classic"
    # The adaptive sampler had the Tweedie model only before the choice.
    if (identical(settings[["sampler"]], "adaptive") &&
        is.null(settings[["accumulation_model"]])) {
      settings[["accumulation_model"]] <- "tweedie"
    }
    fit[["settings"]] <- settings
  }
  if (is.list(fit[["curve"]])) {
    fit[["curve"]] <- fit[["curve"]][intersect(c("name", "c14", "sd", "first_year"),
                                               names(fit[["curve"]]))]
  }
  others <- setdiff(names(fit), c(fit_fields, "curves", "version"))
  fit <- fit[c(fit_fields, intersect("curves", names(fit)), others)]
  fit[["version"]] <- fit_version
  structure(fit, class = class)
}

fit_check_class <- function(fit, arg = "fit") {
  if (!inherits(fit, "sedalith_fit") || !is.list(fit)) {
    stop(sprintf("`%s` must be a chronology fitted by fit_chronology().", arg),
         call. = FALSE)
  }
  invisible()
}

fit_check_version <- function(version, arg = "fit") {
  if (is.null(version)) return(invisible())
  if (is.numeric(version) && length(version) == 1L && is.finite(version) &&
      version > fit_version) {
    stop(sprintf(paste0("`%s` was made by a later version of sedalith (its ",
                        "layout is version %s, this version reads up to %d): ",
                        "update sedalith to read it."),
                 arg, number_text(version), fit_version), call. = FALSE)
  }
  if (!identical(version, fit_version)) {
    fit_edited(arg, sprintf("`%s$version`", arg),
               sprintf("be %dL, the version of its layout", fit_version))
  }
  invisible()
}

fit_edited <- function(arg, what, must) {
  stop(sprintf(paste0("`%s` has been edited: %s must %s. Fit the core again ",
                      "with fit_chronology()."), arg, what, must),
       call. = FALSE)
}

# A fit in the current layout, checked: every part that the package
# computes with has its type and shape, so that an edited or broken fit
# is refused with a message that names what is wrong, not deep in a
# figure. What a fit holds for display only (lab codes, thicknesses,
# priors' text, the seed) is left as it is. Gives the fit, invisibly.
validate_sedalith_fit <- function(fit, arg = "fit") {
  fit_check_class(fit, arg)
  version <- .subset2(fit, "version")
  if (is.null(version)) {
    fit_edited(arg, sprintf("`%s$version`", arg),
               sprintf("be %dL (upgrade_sedalith_fit() gives it)", fit_version))
  }
  fit_check_version(version, arg)
  edited <- function(what, must) {
    fit_edited(arg, sprintf("`%s$%s`", arg, what), must)
  }
  number <- function(x) is.numeric(x) && length(x) == 1L && is.finite(x)

  d <- .subset2(fit, "dates")
  if (!is.data.frame(d) || !nrow(d)) edited("dates", "be a table of the dates")
  missing <- setdiff(c("id", "age", "error", "depth"), names(d))
  if (length(missing)) {
    edited("dates", sprintf("have the column%s %s",
                            if (length(missing) == 1L) "" else "s",
                            text_and(text_code(missing))))
  }
  for (column in intersect(c("age", "error", "depth", "reservoir",
                             "reservoir_error"), names(d))) {
    if (!is.numeric(d[[column]]) || any(!is.finite(d[[column]]))) {
      edited(sprintf("dates$%s", column), "hold finite numbers")
    }
  }
  if (!is.null(d$curve)) {
    known <- c("", curve_date_keys, names(.subset2(fit, "curves")))
    if (!is.character(d$curve) || length(setdiff(d$curve, known))) {
      edited("dates$curve", sprintf("name the curves of the fit (%s)",
                                    text_and(sprintf("\"%s\"", setdiff(known, "")))))
    }
  }

  unit <- .subset2(fit, "depth_unit")
  if (!(is.character(unit) && length(unit) == 1L && !is.na(unit) &&
        unit %in% names(depth_unit_cm))) {
    edited("depth_unit", sprintf("be one of %s",
                                 text_and(sprintf("\"%s\"", names(depth_unit_cm)))))
  }
  curve <- .subset2(fit, "curve")
  if (!is.list(curve) || !is.character(curve$name) || length(curve$name) != 1L) {
    edited("curve", "be a list with the `name` of the curve")
  }
  structure <- .subset2(fit, "structure")
  if (!is.null(structure) && !(is.list(structure) && number(structure$sections))) {
    edited("structure", "be the model's chain of depths, with its `sections`")
  }
  for (name in c("hiatus", "hiatus_max", "boundary")) {
    x <- .subset2(fit, name)
    if (!is.null(x) && (!is.numeric(x) || any(!is.finite(x)))) {
      edited(name, "be finite numbers, or NULL")
    }
  }

  s <- .subset2(fit, "settings")
  if (!is.list(s)) edited("settings", "be a list of the run's settings")
  for (name in c("iterations", "burn_in", "thinning", "records", "chains")) {
    if (!number(s[[name]])) edited(sprintf("settings$%s", name), "be a single number")
  }
  if (!(is.character(s$sampler) && length(s$sampler) == 1L &&
        s$sampler %in% chronology_samplers)) {
    edited("settings$sampler", sprintf("be \"%s\"",
                                       paste(chronology_samplers, collapse = "\" or \"")))
  }
  models <- names(chronology_accumulation_models)
  if (identical(s$sampler, "adaptive") &&
      !(is.character(s$accumulation_model) && length(s$accumulation_model) == 1L &&
        s$accumulation_model %in% models)) {
    edited("settings$accumulation_model",
           sprintf("be \"%s\"", paste(models, collapse = "\" or \"")))
  }

  chains <- .subset2(fit, "chains")
  if (!is.list(chains) || !length(chains) ||
      !all(vapply(chains, is.list, logical(1)))) {
    edited("chains", "be a list of the chains, each a list of its draws")
  }
  if (s$chains != length(chains)) {
    edited("settings$chains", sprintf("be the number of chains held (%d)",
                                      length(chains)))
  }
  records <- NULL
  for (k in seq_along(chains)) {
    chain <- chains[[k]]
    part <- function(name) sprintf("chains[[%d]]$%s", k, name)
    ages <- chain$ages
    if (!is.matrix(ages) || !is.numeric(ages) || !nrow(ages) ||
        ncol(ages) != nrow(d)) {
      edited(part("ages"), sprintf(paste0("be a matrix of one row per record ",
                                          "and one column per date (%d)"),
                                   nrow(d)))
    }
    if (is.null(records)) records <- nrow(ages)
    if (nrow(ages) != records) {
      edited(part("ages"), sprintf(paste0("hold as many records as every ",
                                          "other chain (%d)"), records))
    }
    for (name in c("outlier1", "shift1", "outlier2", "shift2")) {
      x <- chain[[name]]
      if (!is.matrix(x) || !is.numeric(x) || !identical(dim(x), dim(ages))) {
        edited(part(name), sprintf("be a matrix of the shape of `ages` (%d x %d)",
                                   nrow(ages), ncol(ages)))
      }
    }
    mean <- chain$accumulation_mean
    if (!is.numeric(mean) || NROW(mean) != records) {
      edited(part("accumulation_mean"), sprintf(paste0("hold the samplers' ",
                                                       "accumulation mean of ",
                                                       "each record (%d)"),
                                                records))
    }
    if (!is.numeric(chain$dispersion) ||
        !identical(NCOL(chain$dispersion), NCOL(mean)) ||
        NROW(chain$dispersion) != records) {
      edited(part("dispersion"), "be of the shape of `accumulation_mean`")
    }
    if (!is.null(chain$node_ages) &&
        (!is.matrix(chain$node_ages) || nrow(chain$node_ages) != records)) {
      edited(part("node_ages"), sprintf("be a matrix of one row per record (%d)",
                                        records))
    }
    if (!is.null(chain$log_density) && length(chain$log_density) != records) {
      edited(part("log_density"), sprintf("hold one value per record (%d)",
                                          records))
    }
  }
  if (s$records != records * length(chains)) {
    edited("settings$records", sprintf("be the number of records held (%d)",
                                       records * length(chains)))
  }
  invisible(fit)
}
