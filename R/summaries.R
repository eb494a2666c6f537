# The summary() and print() methods of every result. Each summary is a
# data frame of the tables of R/tables.R (median, mean, lower and upper;
# the level in the attribute `prob`) with a class of its own for printing.

# ---- Calibrations ----------------------------------------------------------

#' @export
print.sedalith_calibration <- function(x, ...) {
  n <- ncol(x$samples)
  names <- date_curve_names(x$dates$curve, x$curve, n)
  cat(sprintf("Calibration of %d %sdate%s on %s, %d samples each\n",
              n, if (any(names == "calendar")) "" else "radiocarbon ",
              if (n == 1L) "" else "s", curves_phrase(names),
              nrow(x$samples)))
  s <- summary(x, prob = 0.95)
  ranges <- attr(s, "ranges")
  table <- data.frame(id = s$id, c14 = calibration_c14_text(s),
                      median = round(s$median) + 0,
                      ranges = vapply(s$id, function(id) {
                        ranges_text(ranges[ranges$id == id, , drop = FALSE])
                      }, ""), stringsAsFactors = FALSE)
  heading <- "95% highest-density ranges"
  # The ranges read from the left, under their heading.
  table$ranges <- formatC(table$ranges, flag = "-",
                          width = max(nchar(heading), nchar(table$ranges)))
  names(table) <- c("id", "14C BP", "median", heading)
  labels <- date_curve_labels(x$dates, x$curve)
  if (length(unique(labels)) > 1L) {
    table <- cbind(table[1:2], curve = labels, table[-(1:2)])
  }
  print(table, row.names = FALSE)
  cat(paste0("Calendar ages in cal BP, each range with its probability; ",
             "summary() gives means too, and summary(x, prob = 0.68) other ",
             "levels.\n"))
  invisible(x)
}

#' Summarise calibrated dates
#'
#' Per date: its radiocarbon age and error, any reservoir offset and the
#' corrected age and error that were calibrated (the columns of the
#' calibration's `dates` table), and the median, mean and the
#' highest-density interval of the calibrated calendar age, computed from
#' the samples.
#'
#' @param object A `sedalith_calibration` from [calibrate_dates()].
#' @param prob The level of the highest-density interval (see [hdi()]),
#'   0.95 by default.
#' @param x A `summary.sedalith_calibration`.
#' @param digits Digits of the printed ages.
#' @param ... Not used.
#' @return A data frame of class `summary.sedalith_calibration` with one
#'   row per date: the columns of the calibration's `dates` table (`id`,
#'   `age`, `error`, `reservoir`, `reservoir_error`, `corrected_age`,
#'   `corrected_error`, and any other it holds), then `median`, `mean`,
#'   `lower` and `upper` (cal BP): `lower` and `upper` are the ends of the
#'   shortest single interval holding `prob` of the samples (see [hdi()]),
#'   which for a date of several peaks spans the gaps between them. Its
#'   attributes are `prob`, `interval` (`"highest density"`), `units` (of
#'   each column), `ranges` (the highest-density region of each date as
#'   ranges with their probabilities, the table of `hdi()` of the
#'   calibration), `curve` and `samples` (per date). [as.data.frame()]
#'   gives the same table, with the attribute `ranges`.
#' @seealso [as.data.frame.sedalith] for the tables of every result.
#' @examples
#' cal <- calibrate_dates(2450, 35, seed = 1)
#' summary(cal)
#' summary(cal, prob = 0.68)
#' @export
summary.sedalith_calibration <- function(object, prob = 0.95, ...) {
  check_no_dots(...)
  if (is.numeric(prob) && length(prob) > 1L) {
    stop(paste0("`prob` must be a single probability, the level of the ",
                "interval; summarise once per level, such as ",
                "summary(x, prob = 0.68)."), call. = FALSE)
  }
  prob <- check_interval_prob(prob)
  samples <- object$samples
  intervals <- apply(samples, 2, hdi, prob = prob)
  stats <- data.frame(median = unname(apply(samples, 2, stats::median)),
                      mean = unname(colMeans(samples)),
                      lower = unname(intervals[1, ]),
                      upper = unname(intervals[2, ]))
  dates <- object$dates
  rownames(dates) <- NULL
  out <- cbind(dates[setdiff(names(dates), interval_columns)], stats)
  out <- posterior_table(out, prob, "highest density", date_units(dates),
                         "summary.sedalith_calibration")
  attr(out, "ranges") <- calibration_ranges(object, prob)
  attr(out, "curve") <- object$curve
  attr(out, "samples") <- nrow(samples)
  out
}

# "2450 \u00b1 35" per date, of the ages as calibrated.
calibration_c14_text <- function(s) {
  age <- if (is.null(s$corrected_age)) s$age else s$corrected_age
  error <- if (is.null(s$corrected_error)) s$error else s$corrected_error
  sprintf("%s %s %s", format_years(age), text_plus_minus(),
          format_years(error))
}

# The curve of each date by the name users see: `curve` a table's column
# of keys or names ("" or NULL for the call's curve, named `default`),
# "calendar" for a calendar date.
date_curve_names <- function(curve, default, n = length(curve)) {
  if (is.null(curve)) return(rep(default, n))
  curve <- as.character(curve)
  bundled <- curve %in% names(curve_bundled_names)
  curve[bundled] <- curve_bundled_names[curve[bundled]]
  curve[curve == ""] <- default
  curve
}

# What each date is calibrated on, as a column of a printed table:
# "IntCal20", "calendar", "NH1 post-bomb", "Marine20, reservoir 400 \u00b1 50".
date_curve_labels <- function(dates, default) {
  name <- date_curve_names(dates$curve, default, nrow(dates))
  postbomb <- name %in% curve_bundled_names[names(curve_postbomb_base)]
  label <- ifelse(postbomb, paste(name, "post-bomb"), name)
  offset <- dates$reservoir
  offset_error <- dates$reservoir_error
  if (!is.null(offset)) {
    if (is.null(offset_error)) offset_error <- rep(0, length(offset))
    shifted <- offset != 0 | offset_error != 0
    label[shifted] <- sprintf("%s, reservoir %s %s %s", label[shifted],
                              format_years(offset[shifted]), text_plus_minus(),
                              format_years(offset_error[shifted]))
  }
  label
}

# "IntCal20", "IntCal20, Marine20 and NH1", "several curves", with "the
# calendar scale" where dates are calendar ages.
curves_phrase <- function(names) {
  curves <- unique(names[names != "calendar"])
  if (length(curves) > 3L) curves <- "several curves"
  items <- c(curves, if (any(names == "calendar")) "the calendar scale")
  if (length(items) == 1L) return(items)
  paste(paste(items[-length(items)], collapse = ", "), "and",
        items[length(items)])
}

#' @rdname summary.sedalith_calibration
#' @export
print.summary.sedalith_calibration <- function(x, digits = 0, ...) {
  # Rows taken from a summary lose its attributes: a plain table then.
  if (is.null(attr(x, "samples"))) return(print_plain(x, ...))
  cat(sprintf(paste0("Calibrated ages (cal BP) on %s, %d samples per date: ",
                     "median, mean and the %s (lower, upper)\n"),
              curves_phrase(date_curve_names(x$curve, attr(x, "curve"),
                                             nrow(x))),
              attr(x, "samples"),
              interval_label(attr(x, "prob"), attr(x, "interval"))))
  table <- data.frame(id = x$id, c14 = calibration_c14_text(x),
                      stringsAsFactors = FALSE)
  names(table)[2] <- "14C BP"
  labels <- date_curve_labels(x, attr(x, "curve"))
  if (length(unique(labels)) > 1L) table$curve <- labels
  for (column in interval_columns) table[[column]] <- round(x[[column]], digits)
  print(table, row.names = FALSE)
  ranges <- attr(x, "ranges")
  if (!is.null(ranges)) {
    cat(sprintf("%s highest-density ranges (cal BP), each with its probability:\n",
                text_percent(attr(x, "prob"))))
    shown <- x$id[x$id %in% ranges$id]
    cat(sprintf("  %s: %s\n", format(shown), vapply(shown, function(id) {
      ranges_text(ranges[ranges$id == id, , drop = FALSE])
    }, "")), sep = "")
  }
  invisible(x)
}

# ---- Fits ------------------------------------------------------------------

#' Summarise a fitted chronology
#'
#' Per date, the posterior calendar age of its depth and the posterior
#' probabilities that it is an outlier of kind 1 and of kind 2 (the share
#' of kept iterations in which its indicator is set); and the posterior of
#' the accumulation rate each section of the core had (the age at its
#' deepest depth less the age at its top, over its depth span, per draw),
#' of the model's accumulation mean and dispersion of each section (see
#' [accumulation_prior()] for what they are), and of the gap of each
#' hiatus; the variability of the accumulation as the coefficient of
#' variation of the age accumulated over 1 and 10 depth units; and the
#' priors.
#'
#' @param object,x A `sedalith_fit` from [fit_chronology()], or for the
#'   print method of the summary a `summary.sedalith_fit`.
#' @param prob The level of the central posterior intervals, 0.95 by
#'   default (from the 2.5% to the 97.5% quantile).
#' @param probs Deprecated: the two probabilities of a central interval;
#'   give `prob` instead.
#' @param digits Digits of the printed probabilities and dispersion.
#' @param ... Not used.
#' @return `summary()` gives a data frame of class `summary.sedalith_fit`
#'   with one row per date (the table of [as.data.frame()][as.data.frame.sedalith]
#'   for a fit): `id`, `depth` (in the fit's depth unit), the other
#'   columns of the fit's table of dates (`age` and `error` of the
#'   radiocarbon date, `thickness`, `prior1`, `prior2`, and the curve and
#'   reservoir offset of each date where it has them), the posterior
#'   `median`, `mean`, `lower` and `upper` of the calendar age (cal BP) and
#'   the outlier probabilities `outlier1` and `outlier2`. Its attributes
#'   are `prob`, `interval` (`"central"`), `units`, `parameters` (a data
#'   frame of the accumulation parameters: `parameter`, named as in
#'   [as_draws.sedalith_fit] (`accumulation_rate_core`, the rate the core
#'   had, first; then the model's `accumulation_rate` and `dispersion`),
#'   its `unit` (years per depth unit for the rates, years for a gap), and
#'   the same four statistics; its attribute `variability` gives the CV of
#'   the age accumulated `over` 1 and 10 depth units per `section`),
#'   and `curve`, `settings`, `depth_unit`, `slump` and `priors` as in the
#'   fit. The print methods return their argument invisibly.
#' @examples
#' core <- system.file("extdata", "MSB2K_combined_untied_dets.txt",
#'                     package = "sedalith")
#' dates <- read.table(core, header = TRUE)[1:6, ]
#' fit <- fit_chronology(dates, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1)
#' s <- summary(fit)
#' s[, c("id", "median", "lower", "upper", "outlier1")]
#' attr(s, "parameters")
#' summary(fit, prob = 0.68)
#' @export
summary.sedalith_fit <- function(object, prob = 0.95, ..., probs = NULL) {
  check_no_dots(...)
  object <- fit_entry(object, "object")
  prob <- interval_prob(prob, probs, "summary()")
  tails <- interval_tails(prob)
  dates <- object$dates
  rownames(dates) <- NULL
  first <- c("id", "depth")
  others <- setdiff(names(dates), c(first, interval_columns, "outlier1",
                                    "outlier2"))
  table <- cbind(dates[c(first, others)],
                 interval_table(fit_draws(object, "ages"), tails),
                 outlier1 = unname(colMeans(fit_draws(object, "outlier1"))),
                 outlier2 = unname(colMeans(fit_draws(object, "outlier2"))))
  unit <- fit_depth_unit(object)
  table <- posterior_table(table, prob, "central", date_units(dates, unit),
                           "summary.sedalith_fit")
  attr(table, "parameters") <- fit_parameter_table(object, tails, prob)
  attr(table, "curve") <- object$curve$name
  attr(table, "settings") <- object$settings
  attr(table, "depth_unit") <- unit
  attr(table, "slump") <- object$slump
  attr(table, "priors") <- object$priors
  table
}

# The posterior of the accumulation parameters of a fit: `parameter`
# (named as in the draws), `unit`, median, mean, lower and upper; the
# labels printed are its attribute `labels`.
# First the rate the core had over each section, then the model's
# accumulation mean and dispersion (see accumulation_prior()). Its
# attribute `variability` gives the CV of the age accumulated over 1 and
# 10 depth units (median and interval per section).
fit_parameter_table <- function(fit, tails, prob) {
  rate <- as.matrix(fit_draws(fit, "accumulation_rate"))
  dispersion <- as.matrix(fit_draws(fit, "dispersion"))
  sections <- ncol(rate)
  labels <- chronology_section_labels(fit)
  unit <- fit_depth_unit(fit)
  names <- c(section_rate_names(sections),
             if (sections == 1L) c("accumulation_rate", "dispersion") else
               c(sprintf("accumulation_rate[%d]", seq_len(sections)),
                 sprintf("dispersion[%d]", seq_len(sections))))
  units <- rep(c(sprintf("yr/%s", unit), sprintf("yr/%s", unit), ""),
               each = sections)
  shown <- c(paste0(sprintf("accumulation rate (yr/%s)", unit), labels),
             paste0(sprintf("model's accumulation mean (yr/%s)", unit), labels),
             paste0("model's dispersion", labels))
  values <- cbind(fit_section_rates(fit), rate, dispersion)
  if (length(fit$hiatus)) {
    gaps <- chronology_gaps(fit)
    names <- c(names, sprintf("gap[%s]", colnames(gaps)))
    units <- c(units, rep("yr", ncol(gaps)))
    shown <- c(shown, sprintf("hiatus gap at %s %s (yr)",
                              number_text(fit$hiatus), unit))
    values <- cbind(values, gaps)
  }
  table <- data.frame(parameter = names, unit = units,
                      interval_table(values, tails), stringsAsFactors = FALSE)
  table <- posterior_table(table, prob, "central")
  attr(table, "labels") <- shown
  attr(table, "variability") <- do.call(rbind, lapply(c(1, 10), function(over) {
    cv <- accumulation_cv(rate, dispersion, over, unit)
    data.frame(over = over, section = seq_len(sections),
               interval_table(cv, tails), row.names = NULL)
  }))
  table
}

# ", 0-50 cm" and the like for each section of a core of several
# sections, in the fit's depth unit; "" for a core of one.
chronology_section_labels <- function(fit) {
  structure <- fit$structure
  if (is.null(structure) || structure$sections == 1L) return("")
  depth <- fit$dates$depth
  breaks <- c(min(depth), sort(c(fit$hiatus, fit$boundary)), max(depth))
  sprintf(", %s-%s %s", number_text(breaks[-length(breaks)]),
          number_text(breaks[-1]), fit_depth_unit(fit))
}

#' @rdname summary.sedalith_fit
#' @export
print.summary.sedalith_fit <- function(x, digits = 3, ...) {
  if (is.null(attr(x, "settings"))) return(print_plain(x, ...))
  s <- attr(x, "settings")
  unit <- summary_depth_unit(x)
  cat(sprintf(paste0("Chronology of %d dates on %s: %s ",
                     "(%s%d iterations, burn-in %d, thinning %d%s).\n\n"),
              nrow(x),
              curves_phrase(date_curve_names(x$curve, attr(x, "curve"),
                                             nrow(x))),
              fit_records_text(s),
              if (s$chains == 1L) "" else
                sprintf("%d chains of ", s$chains),
              s$iterations, s$burn_in, s$thinning,
              if (is.null(s$seed)) "" else sprintf(", seed %d", s$seed)))
  label <- interval_label(attr(x, "prob"), attr(x, "interval"))
  cat(sprintf(paste0("Calendar ages of the dated depths (cal BP): median, ",
                     "mean and the %s (lower, upper); posterior outlier ",
                     "probabilities:\n"), label))
  shown <- data.frame(
    id = x$id, depth = x$depth,
    c14 = sprintf("%s %s %s", as.character(round(x$age, 1)),
                  text_plus_minus(),
                  as.character(round(x$error, 1))),
    stringsAsFactors = FALSE)
  labels <- date_curve_labels(x, attr(x, "curve"))
  if (length(unique(labels)) > 1L) shown$curve <- labels
  for (column in interval_columns) shown[[column]] <- round(x[[column]])
  shown$outlier1 <- round(x$outlier1, digits)
  shown$outlier2 <- round(x$outlier2, digits)
  # Calendar dates are ages BP, not radiocarbon ages.
  calendar <- identical(unique(labels), "calendar")
  mixed <- !calendar && any(labels == "calendar")
  names(shown)[2:3] <- c(sprintf("depth (%s)", unit),
                         if (calendar) "calendar age" else
                           if (mixed) "date (BP)" else "14C age")
  print(shown, row.names = FALSE)
  slump <- attr(x, "slump")
  if (NROW(slump)) {
    cat(sprintf("Slumps (deposited at once, removed from the depth scale): %s.\n",
                paste(sprintf("%s-%s %s", number_text(slump$top),
                              number_text(slump$bottom), unit),
                      collapse = ", ")))
  }
  cat(sprintf("\nAccumulation (%s); the model: %s.\n", label,
              accumulation_model_text(s$accumulation_model)))
  p <- attr(x, "parameters")
  a <- data.frame(parameter = attr(p, "labels"), stringsAsFactors = FALSE)
  # Each figure to its own significant digits: in one numeric column the
  # rate would be printed with the decimals of a small dispersion.
  for (column in interval_columns) {
    a[[column]] <- vapply(signif(p[[column]], digits), function(v) {
      if (is.na(v)) "NA" else format(v, drop0trailing = TRUE)
    }, "")
  }
  print(a, row.names = FALSE)
  variability <- attr(p, "variability")
  if (!is.null(variability)) {
    cv <- function(row) {
      sprintf("%s (%s-%s)", format(signif(row$median, 2)),
              format(signif(row$lower, 2)), format(signif(row$upper, 2)))
    }
    sections <- max(variability$section)
    text <- vapply(seq_len(sections), function(s) {
      one <- variability[variability$section == s, ]
      sprintf("%s over 1 %s, %s over 10 %s%s", cv(one[1, ]), unit, cv(one[2, ]),
              unit, if (sections > 1L) sprintf(" (section %d)", s) else "")
    }, "")
    cat(sprintf(paste0("Variability of the accumulation (the coefficient of ",
                       "variation of the age accumulated over a depth, from ",
                       "the model's mean and dispersion): %s.\n"),
                paste(text, collapse = "; ")))
  }
  priors <- attr(x, "priors")
  if (!is.null(priors)) {
    for (parameter in c("accumulation", "dispersion")) {
      given <- vapply(priors[[parameter]], prior_summary_text, "", unit = unit)
      if (length(unique(given)) == 1L) given <- given[1]
      cat(sprintf("Prior of the %s%s: %s.\n",
                  if (parameter == "accumulation") "accumulation mean" else "dispersion",
                  if (length(given) > 1L) " by section" else "",
                  paste(given, collapse = "; ")))
    }
  }
  invisible(x)
}

# The kept iterations of a fit's settings, per chain.
fit_records_text <- function(settings) {
  records_text(settings$chains, settings$records %/% max(1L, settings$chains))
}

# A fit's prior as its summary names it.
prior_summary_text <- function(prior, unit) {
  if (prior_is_vague(prior)) return("vague (improper), as in earlier versions")
  text <- sprintf("gamma (mean %s%s, shape %s)", format(signif(prior$mean, 3)),
                  if (prior$parameter == "accumulation") sprintf(" yr/%s", unit) else "",
                  format(signif(prior$shape, 4)))
  if (!is.null(prior$cv)) {
    text <- sprintf("%s, a CV of %s over %s %s at %s yr/%s", text,
                    format(signif(prior$cv, 3)), format(signif(prior$over, 3)),
                    unit, format(signif(prior$at, 3)), unit)
  }
  if (identical(prior$source, "dates")) text <- paste0(text, ", chosen from the dates")
  text
}

# A summary that lost its attributes, printed as the table it is.
print_plain <- function(x, ...) {
  print(plain_table(x), ...)
  invisible(x)
}

summary_depth_unit <- function(x) {
  unit <- attr(x, "depth_unit")
  if (is.null(unit)) "cm" else unit
}

#' @rdname summary.sedalith_fit
#' @export
print.sedalith_fit <- function(x, ...) {
  print(summary(x), ...)
  invisible(x)
}

# ---- Predictions -----------------------------------------------------------

#' Summarise and print predicted ages
#'
#' @param object,x A `sedalith_prediction` from
#'   [predict()][predict.sedalith_fit], or for the print method of the
#'   summary a `summary.sedalith_prediction`.
#' @param prob The level of the central intervals, by default the one the
#'   prediction was made with.
#' @param probs Deprecated: the two probabilities of a central interval;
#'   give `prob` instead.
#' @param n Number of depths printed.
#' @param ... Not used.
#' @return `summary()` gives a data frame of class
#'   `summary.sedalith_prediction` with one row per depth: `depth` (in the
#'   prediction's depth unit) and the `median`, `mean`, `lower` and `upper`
#'   of the calendar age (cal BP), with the attributes `prob`, `interval`
#'   (`"central"`) and `units`; [as.data.frame()][as.data.frame.sedalith]
#'   gives the same table. `print()` returns `x` invisibly.
#' @examples
#' core <- system.file("extdata", "MSB2K_combined_untied_dets.txt",
#'                     package = "sedalith")
#' fit <- fit_chronology(read.table(core, header = TRUE)[1:5, ],
#'                       iterations = 2000, burn_in = 200, thinning = 5,
#'                       seed = 1)
#' ages <- predict(fit, depths = c(0, 5, 10, 15), seed = 2)
#' summary(ages)
#' summary(ages, prob = 0.68)
#' @export
summary.sedalith_prediction <- function(object, prob = prediction_prob(object),
                                        ..., probs = NULL) {
  check_no_dots(...)
  table <- chronology_prediction_table(object,
                                       interval_prob(prob, probs, "summary()"))
  class(table) <- c("summary.sedalith_prediction", "data.frame")
  attr(table, "samples") <- nrow(object$ages)
  table
}

# The level of a prediction's intervals (0.95 for predictions made before
# levels).
prediction_prob <- function(prediction) {
  prob <- .subset2(prediction, "prob")
  if (is.null(prob)) 0.95 else prob
}

#' @rdname summary.sedalith_prediction
#' @export
print.summary.sedalith_prediction <- function(x, n = 10, ...) {
  n <- check_count(n)
  units <- attr(x, "units")
  unit <- if ("depth" %in% names(units)) units[["depth"]] else "cm"
  cat(sprintf(paste0("Calendar ages (cal BP) at %d depth%s (%s)%s: median, ",
                     "mean and the %s (lower, upper)\n"),
              nrow(x), if (nrow(x) == 1L) "" else "s", unit,
              if (is.null(attr(x, "samples"))) "" else
                sprintf(" from %d samples each", attr(x, "samples")),
              interval_label(attr(x, "prob"), attr(x, "interval"))))
  table <- plain_table(x)
  table[-1] <- lapply(table[-1], round)
  print(utils::head(table, n), row.names = FALSE)
  if (nrow(table) > n) {
    cat(sprintf("... %d more depths; as.data.frame() gives them all.\n",
                nrow(table) - n))
  }
  invisible(x)
}

#' @rdname summary.sedalith_prediction
#' @export
print.sedalith_prediction <- function(x, n = 10, ...) {
  n <- check_count(n)
  cat(sprintf(paste0("Calendar ages (cal BP) at %d depth%s from %s to %s ",
                     "%s, %d samples each (minimum age %s cal BP); %s.\n"),
              length(x$depths), if (length(x$depths) == 1L) "" else "s",
              format(min(x$depths)), format(max(x$depths)),
              prediction_depth_unit(x), nrow(x$ages),
              format(x$minimum_age),
              interval_label(prediction_prob(x))))
  table <- plain_table(x$summary)
  table[-1] <- lapply(table[-1], round)
  print(utils::head(table, n), row.names = FALSE)
  if (nrow(table) > n) {
    cat(sprintf("... %d more depths; see summary().\n", nrow(table) - n))
  }
  invisible(x)
}

# ---- Accumulation rates, proxy ages, diagnostics, combined dates -----------

#' @rdname accumulation
#' @param n Number of rows of each table printed.
#' @export
print.sedalith_accumulation <- function(x, n = 10, ...) {
  n <- check_count(n)
  unit <- x$depth_unit
  prob <- attr(x, "prob")
  cat(sprintf(paste0("Accumulation rates (yr/%s; inverse, %s/yr) from %d ",
                     "records: median, mean and the %s (lower, upper).\n"),
              unit, unit, nrow(x$rates$depth), interval_label(prob)))
  shown <- function(table, key) {
    out <- data.frame(table[[key]], table$median, table$mean, table$lower,
                      table$upper, table$inverse_median)
    names(out) <- c(key, "median", "mean", "lower", "upper",
                    sprintf("median %s/yr", unit))
    out[-1] <- lapply(out[-1], signif, digits = 3)
    print(utils::head(out, n), row.names = FALSE)
    if (nrow(out) > n) cat(sprintf("... %d more rows.\n", nrow(out) - n))
  }
  cat(sprintf("\nBy depth (%s), at the middle of each of %d steps:\n", unit,
              nrow(x$depth)))
  shown(x$depth, "depth")
  cat(sprintf("\nBy calendar age (cal BP), at %d ages:\n", nrow(x$age)))
  shown(x$age, "age")
  cat("The full tables, with the inverse rates: as.data.frame(x, by = \"depth\") or by = \"age\".\n")
  invisible(x)
}

#' @rdname proxy_ages
#' @param n Number of rows printed.
#' @export
print.sedalith_proxy_ages <- function(x, n = 10, ...) {
  n <- check_count(n)
  prob <- attr(x, "prob")
  draws <- attr(x, "draws")
  units <- attr(x, "units")
  cat(sprintf("Calendar ages (cal BP) of %d proxy depth%s (%s)%s%s:\n",
              nrow(x), if (nrow(x) == 1L) "" else "s",
              if (is.null(units)) "cm" else units[["depth"]],
              if (is.null(prob)) "" else
                sprintf(": median, mean and the %s (lower, upper)",
                        interval_label(prob)),
              if (is.null(draws)) "" else
                sprintf(", %d draws each", nrow(draws))))
  shown <- as.data.frame(x)
  shown[-1] <- lapply(shown[-1], round)
  print(utils::head(shown, n), row.names = FALSE, ...)
  if (nrow(x) > n) cat(sprintf("... %d more depths.\n", nrow(x) - n))
  invisible(x)
}

#' @rdname diagnose
#' @param x A `sedalith_diagnostics` table from `diagnose()`.
#' @param ... Passed on to [print.data.frame()].
#' @export
print.sedalith_diagnostics <- function(x, ...) {
  needed <- c("parameter", "rhat", "ess_bulk", "ess_tail", "unchanged")
  if (!all(needed %in% names(x))) {
    print(as.data.frame(x), ...)
    return(invisible(x))
  }
  chains <- attr(x, "chains")
  records <- attr(x, "records")
  if (!is.null(chains) && !is.null(records)) {
    cat(sprintf("Convergence of %d chain%s of %d kept records%s:\n", chains,
                if (chains == 1L) "" else "s", records,
                if (chains == 1L) "" else " each"))
  }
  problems <- chronology_convergence_problems(x)
  fails <- chronology_convergence_fails(x)
  mark <- function(text, failed) paste0(text, ifelse(failed, "*", " "))
  shown <- as.data.frame(x)
  attributes(shown)[c("units", "chains", "records")] <- NULL
  shown$rhat <- mark(format_rhat(x$rhat), fails$rhat)
  shown$ess_bulk <- mark(format_ess(x$ess_bulk), fails$ess_bulk)
  shown$ess_tail <- format_ess(x$ess_tail)
  shown$unchanged <- mark(format_share(x$unchanged),
                          fails$unchanged)
  print(shown, row.names = FALSE, ...)
  cat(convergence_verdict(x, problems), "\n", sep = "")
  invisible(x)
}

# The verdict on a diagnose() table, one line.
convergence_verdict <- function(d, problems = chronology_convergence_problems(d)) {
  if (convergence_too_few(d)) return(convergence_too_few_text(d))
  failing <- sum(nzchar(problems))
  if (failing) {
    sprintf(paste0("* %d of %d parameter%s fail%s (%s): run the sampler ",
                   "longer, raising `iterations` (and `burn_in`)."),
            failing, nrow(d), if (nrow(d) == 1L) "" else "s",
            if (failing == 1L) "s" else "", chronology_convergence_rule())
  } else {
    sprintf("%s (%s).", if (nrow(d) == 1L) {
      "The parameter passes"
    } else {
      sprintf("All %d parameters pass", nrow(d))
    }, chronology_convergence_rule())
  }
}

# The verdict of the convergence check of a fit, as a message.
convergence_verdict_message <- function(fit) {
  message(convergence_message(diagnose(fit)))
}

convergence_message <- function(d) {
  if (convergence_too_few(d)) return(convergence_too_few_text(d))
  failing <- sum(nzchar(chronology_convergence_problems(d)))
  if (failing) {
    sprintf(paste0("The chains have not converged: %d of %d parameters fail ",
                   "the checks (%s); see the warning and diagnose()."),
            failing, nrow(d), chronology_convergence_rule())
  } else {
    sprintf("The chains have converged: %s the checks (%s).",
            if (nrow(d) == 1L) "the parameter passes" else
              sprintf("all %d parameters pass", nrow(d)),
            chronology_convergence_rule())
  }
}

#' @export
print.sedalith_combined <- function(x, digits = 4, ...) {
  groups <- nrow(x)
  failed <- sum(x$consistent %in% FALSE)
  cat(sprintf(paste0("%d combined date%s (inverse-variance weighted means; ",
                     "Ward and Wilson test at the %g%% level: %s)\n"),
              groups, if (groups == 1L) "" else "s", 100 * attr(x, "level"),
              if (failed) sprintf("%d fail%s", failed,
                                  if (failed == 1L) "s" else "")
              else "none fails"))
  table <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  attr(table, "level") <- NULL
  print(table, digits = digits, row.names = FALSE)
  invisible(x)
}

#' @rdname fit_chronologies
#' @param x A `sedalith_fits` object.
#' @export
print.sedalith_fits <- function(x, ...) {
  failed <- vapply(x, inherits, logical(1), what = "error")
  cat(sprintf("Chronologies of %d core%s%s.\n", length(x),
              if (length(x) == 1L) "" else "s",
              if (any(failed)) sprintf(", %d failed", sum(failed)) else ""))
  for (name in names(x)) {
    fit <- x[[name]]
    cat(sprintf("  %s: %s\n", name, if (inherits(fit, "error")) {
      paste("failed:", conditionMessage(fit))
    } else {
      fit <- fit_entry(fit, sprintf("x$%s", name))
      sprintf("%d dates, %s", nrow(fit$dates), fit_records_text(fit$settings))
    }))
  }
  invisible(x)
}
