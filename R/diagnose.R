#' Convergence diagnostics of a fitted chronology
#'
#' Checks whether the chains of a fit have mixed, for the calendar age of
#' every dated depth, the accumulation rate and the dispersion: the
#' rank-normalised split R-hat and the bulk and tail effective sample sizes
#' of Vehtari et al. (2021), from the package `posterior`
#' ([posterior::rhat()], [posterior::ess_bulk()], [posterior::ess_tail()]),
#' and the share of consecutive kept records that are identical.
#'
#' A parameter passes when its R-hat is at most 1.01, its bulk effective
#' sample size at least 400 and no chain repeats more than 5% of its
#' consecutive records. A chain that repeats its records is stuck, whatever
#' its effective sample size says. R-hat is defined for a single chain too
#' (its two halves are compared), but several chains from different
#' starting states (`fit_chronology(chains = 4)`) show far more. By
#' default [fit_chronology()] runs the chains until every parameter passes
#' (or its `time_limit` is reached). When a parameter still fails, look at
#' the chains with `plot(fit, type = "trace")`: chains that each keep
#' other dates as outliers hold different readings of the dates, which a
#' longer run weighs only slowly (the warning of [fit_chronology()] names
#' them); dropping a date judged unreliable, or a hiatus between dates that
#' disagree, may help. Otherwise give the sampler more time (`time_limit`,
#' or more `iterations`).
#'
#' @param fit A `sedalith_fit` from [fit_chronology()].
#' @return A data frame of class `sedalith_diagnostics`, one row per
#'   parameter: `parameter` (its name in [posterior::as_draws_array()]:
#'   `age[<depth>]`, `accumulation_rate`, `dispersion`), the `id` and
#'   `depth` (in the fit's depth unit) of its date (`NA` for the two accumulation parameters),
#'   `rhat`, `ess_bulk`, `ess_tail` and `unchanged`, the largest share over
#'   the chains of consecutive kept records that are identical. Statistics
#'   that cannot be computed (too few records, or draws that never change)
#'   are `NA`, and count as failing. Its print method marks the parameters
#'   that fail and says what to do; [as.data.frame()] gives the plain table,
#'   with the unit of `depth` in its attribute `units`.
#' @references Vehtari, A., Gelman, A., Simpson, D., Carpenter, B. and
#'   Bürkner, P.-C. (2021). Rank-normalization, folding, and localization:
#'   an improved R-hat for assessing convergence of MCMC. Bayesian
#'   Analysis 16(2), 667-718.
#' @seealso [plot.sedalith_fit()] with `type = "trace"`,
#'   [as_draws.sedalith_fit] for the draws themselves.
#' @examples
#' core <- simulate_core(5, seed = 1)
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1)
#' d <- diagnose(fit)
#' d
#' d[d$ess_bulk < 400, c("parameter", "ess_bulk")]
#' \donttest{
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1, chains = 3)
#' diagnose(fit)
#' plot(fit, type = "trace")
#' }
#' @export
diagnose <- function(fit) {
  fit <- fit_entry(fit)
  chains <- fit_chains(fit)
  names <- chronology_draw_names(fit, outliers = FALSE)
  # Variable by variable, records x chains: the ages straight from each
  # chain's matrix, the few others from every chain's table of them. (An
  # array of all the draws would be a copy of them, made several times over
  # on the way, which on a core of thousands of dates is gigabytes.)
  once <- which(!duplicated(fit$dates$depth))
  rest <- lapply(chains, chronology_chain_draws, fit = fit, outliers = FALSE,
                 ages = FALSE)
  records <- nrow(rest[[1]])
  column <- function(j) {
    if (j <= length(once)) {
      vapply(chains, function(chain) as.double(chain$ages[, once[j]]), double(records))
    } else {
      vapply(rest, function(m) m[, j - length(once)], double(records))
    }
  }
  stats <- vapply(seq_along(names), function(j) {
    x <- matrix(column(j), nrow = records)
    uncapped_ess(c(posterior::rhat(x), posterior::ess_bulk(x),
                          posterior::ess_tail(x), chronology_unchanged(x)))
  }, numeric(4))
  others <- rep(NA, length(names) - length(once))
  table <- data.frame(parameter = names,
                      id = c(chronology_depth_ids(fit$dates), others),
                      depth = c(unique(fit$dates$depth), others),
                      rhat = stats[1, ], ess_bulk = stats[2, ],
                      ess_tail = stats[3, ], unchanged = stats[4, ],
                      row.names = NULL, stringsAsFactors = FALSE)
  structure(table, class = c("sedalith_diagnostics", "data.frame"),
            chains = length(chains), records = records,
            depth_unit = fit_depth_unit(fit))
}

# The lab codes of the dates at each dated depth, in depth order: "a" or,
# for dates that share a depth, "a, b".
chronology_depth_ids <- function(dates) {
  depth <- unique(dates$depth)
  vapply(depth, function(d) paste(dates$id[dates$depth == d], collapse = ", "),
         character(1))
}

# Evaluates `expr` without posterior's warning that an effective size was
# capped (at the number of draws times its log10, for draws that are
# anticorrelated): the capped value is still well above what is needed.
uncapped_ess <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (grepl("ESS has been capped", conditionMessage(w), fixed = TRUE)) {
      invokeRestart("muffleWarning")
    }
  })
}

# What a parameter must reach to pass.
convergence_thresholds <- list(rhat = 1.01, ess_bulk = 400, unchanged = 0.05)

# The largest share over the chains (columns) of consecutive records that
# are identical.
chronology_unchanged <- function(x) {
  n <- nrow(x)
  if (n < 2L) return(NA_real_)
  max(colMeans(x[-1L, , drop = FALSE] == x[-n, , drop = FALSE]))
}

# The statistics as shown, rounded towards failing so that a value that
# fails never looks like one that passes: R-hat and the unchanged share up,
# effective sizes down.
format_rhat <- function(x) {
  c_sprintf("%.3f", ceiling(x * 1000 - 1e-6) / 1000)
}
format_ess <- function(x) c_sprintf("%.0f", floor(x + 1e-6))
format_share <- function(x) {
  ifelse(is.na(x), "NA",
         c_sprintf("%.1f%%", (ceiling(1000 * x - 1e-6) + 0) / 10))
}

# Per check, which rows of a diagnose() table fail it (NA fails).
chronology_convergence_fails <- function(d) {
  t <- convergence_thresholds
  list(rhat = is.na(d$rhat) | d$rhat > t$rhat,
       ess_bulk = is.na(d$ess_bulk) | d$ess_bulk < t$ess_bulk,
       unchanged = is.na(d$unchanged) | d$unchanged > t$unchanged)
}

# Per row of a diagnose() table, the checks it fails with their values
# ("R-hat 1.520, bulk ESS 8"), or "" when it passes.
chronology_convergence_problems <- function(d) {
  fails <- chronology_convergence_fails(d)
  parts <- cbind(
    ifelse(fails$rhat, paste("R-hat", format_rhat(d$rhat)), ""),
    ifelse(fails$ess_bulk, paste("bulk ESS", format_ess(d$ess_bulk)),
           ""),
    ifelse(fails$unchanged, sprintf("%s unchanged",
                                    format_share(d$unchanged)),
           ""))
  vapply(seq_len(nrow(parts)), function(i) {
    paste(parts[i, nzchar(parts[i, ])], collapse = ", ")
  }, "")
}

# The fewest kept records per chain that the checks judge: split R-hat
# halves each chain, and the effective sizes need a few records per half.
convergence_min_records <- 4L

# Whether a diagnose() table has too few records per chain to judge.
convergence_too_few <- function(d) {
  records <- attr(d, "records")
  (!is.null(records) && records < convergence_min_records) ||
    (nrow(d) > 0L && all(is.na(d$rhat) & is.na(d$ess_bulk)))
}

convergence_too_few_text <- function(d, settings = NULL) {
  records <- attr(d, "records")
  sprintf(paste0("The convergence of the chains cannot be judged: %s, too ",
                 "few records for the checks (at least %d per chain). Raise ",
                 "`iterations`%s or lower `thinning`%s of fit_chronology()."),
          records_text(attr(d, "chains"), records), convergence_min_records,
          if (is.null(settings$iterations)) "" else
            sprintf(" (now %d)", settings$iterations),
          if (is.null(settings$thinning)) "" else
            sprintf(" (now %d)", settings$thinning))
}

chronology_convergence_rule <- function() {
  t <- convergence_thresholds
  sprintf(paste0("R-hat at most %s, bulk ESS at least %s, at most %s of ",
                 "consecutive records unchanged"),
          c_sprintf("%g", t$rhat), c_sprintf("%g", t$ess_bulk),
          c_sprintf("%g%%", 100 * t$unchanged))
}

# Whether the chains of a fit have mixed, by the checks of diagnose():
# warns, naming the parameters that fail, the readings of the dates the
# chains hold where they differ, and what would help; returns the
# diagnose() table (`d`, if already made) invisibly.
convergence_warning <- function(fit, d = NULL) {
  if (is.null(d)) d <- diagnose(fit)
  if (convergence_too_few(d)) {
    warning(convergence_too_few_text(d, fit$settings), call. = FALSE)
    return(invisible(d))
  }
  problems <- chronology_convergence_problems(d)
  failing <- which(nzchar(problems))
  if (!length(failing)) return(invisible(d))
  # The worst first: the smallest bulk ESS (NA first).
  failing <- failing[order(!is.na(d$ess_bulk[failing]), d$ess_bulk[failing])]
  named <- sprintf("%s (%s)", d$parameter[failing], problems[failing])
  readings <- chronology_readings(fit)
  warning(paste0(
    sprintf("The chains have not converged: %s fail%s the checks (%s). ",
            text_list(named, 6L), if (length(named) == 1L) "s" else "",
            chronology_convergence_rule()),
    if (!is.null(readings)) paste0(readings_text(readings), " "),
    convergence_advice(fit, !is.null(readings)),
    " See diagnose() and plot(type = \"trace\")."), call. = FALSE)
  invisible(d)
}

# At most `max` items, the rest counted: "a, b, c and 4 more".
text_list <- function(x, max) {
  if (length(x) <= max) return(text_and(x))
  paste0(paste(x[seq_len(max - 1L)], collapse = ", "),
         sprintf(" and %d more", length(x) - max + 1L))
}

# The readings of the dates that the chains hold, where they differ: per
# chain the dates it takes as outliers (of either kind) in more than half
# of its records; chains that take the same dates share a reading. A list
# of readings, each with its `chains`, its `outliers` (lab codes) and its
# `share` of the draws; NULL when every chain holds the same one.
chronology_readings <- function(fit) {
  chains <- fit_chains(fit)
  if (length(chains) < 2L) return(NULL)
  ids <- fit$dates$id
  sets <- lapply(chains, function(ch) {
    ids[colMeans(ch$outlier1 != 0L | ch$outlier2 != 0L) > 0.5]
  })
  keys <- vapply(sets, paste, "", collapse = "\r")
  if (length(unique(keys)) < 2L) return(NULL)
  records <- vapply(chains, function(ch) nrow(ch$ages), double(1))
  lapply(unname(split(seq_along(chains), factor(keys, unique(keys)))),
         function(k) list(chains = k, outliers = sets[[k[1]]],
                          share = sum(records[k]) / sum(records)))
}

# "The chains hold different readings of the dates: chains 1 and 3 (50%
# of the draws) take GX-1 as an outlier, chain 2 (25%) none, ..."
readings_text <- function(readings) {
  parts <- vapply(readings, function(r) {
    sprintf("%s %s (%s of the draws) take%s %s", 
            if (length(r$chains) == 1L) "chain" else "chains",
            text_and(r$chains), text_percent(round(r$share, 3)),
            if (length(r$chains) == 1L) "s" else "",
            if (!length(r$outliers)) "no date as an outlier" else
              sprintf("%s as %s", text_list(r$outliers, 6L),
                      if (length(r$outliers) == 1L) "an outlier" else "outliers"))
  }, "")
  paste0("The chains hold different readings of the dates: ",
         paste(parts, collapse = "; "), ". A chain seldom leaves its ",
         "reading, so running longer weighs the readings only slowly.")
}

# What would help, by how the run ended.
convergence_advice <- function(fit, readings) {
  s <- fit$settings
  longer <- if (identical(s$stopped, "time limit")) {
    sprintf(paste0("The chains ran %d iterations each (%d block%s) and ",
                   "stopped at the time limit (`time_limit` = %s): raise it ",
                   "to let them go on."), s$iterations, s$blocks,
            if (s$blocks == 1L) "" else "s", time_limit_text(s$time_limit))
  } else if (is.null(s$stopped)) {
    sprintf(paste0("Run the chains longer: raise `iterations` (now %d) and ",
                   "`burn_in` (now %d), or leave `iterations` at \"auto\" ",
                   "(the default), which goes on until they pass or ",
                   "`time_limit` is reached."), s$iterations, s$burn_in)
  } else {
    sprintf("The chains ran %d iterations each (%d blocks).", s$iterations,
            s$blocks)
  }
  dates <- if (readings) {
    paste0("If you judge one of these dates unreliable (reworked or ",
           "contaminated material), drop it; if they disagree across a ",
           "break in deposition, give a `hiatus` between them.")
  } else {
    paste0("If some dates disagree with their neighbours, dropping the ",
           "one you judge unreliable, or a `hiatus` between them, may ",
           "let the chains mix.")
  }
  several <- if (length(fit$chains) == 1L) {
    " Also run several chains (`chains = 4`) to compare them."
  } else ""
  paste0(if (readings) paste(dates, longer) else paste(longer, dates), several)
}

# "10 minutes", "90 seconds", "no limit".
time_limit_text <- function(seconds) {
  if (is.infinite(seconds)) return("Inf, no limit")
  if (seconds >= 120 && seconds %% 60 == 0) {
    return(sprintf("%s, %d minutes", c_sprintf("%g", seconds), seconds %/% 60))
  }
  sprintf("%s seconds", c_sprintf("%g", seconds))
}

