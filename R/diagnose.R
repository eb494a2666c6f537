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
#' starting states (`fit_chronology(chains = 4)`) show far more. When a
#' parameter fails, run the sampler longer: raise `iterations` (and
#' `burn_in`) of [fit_chronology()], and look at the chains with
#' `plot(fit, type = "trace")`.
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
#' if (requireNamespace("posterior", quietly = TRUE)) {
#'   d <- diagnose(fit)
#'   d
#'   d[d$ess_bulk < 400, c("parameter", "ess_bulk")]
#' }
#' \donttest{
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1, chains = 3)
#' if (requireNamespace("posterior", quietly = TRUE)) diagnose(fit)
#' plot(fit, type = "trace")
#' }
#' @export
diagnose <- function(fit) {
  chronology_check_fit(fit)
  need_packages("posterior", "diagnose()")
  draws <- chronology_draws(fit, outliers = FALSE)
  stats <- vapply(seq_len(dim(draws)[3]), function(j) {
    x <- matrix(draws[, , j], nrow = dim(draws)[1])
    uncapped_ess(c(posterior::rhat(x), posterior::ess_bulk(x),
                          posterior::ess_tail(x), chronology_unchanged(x)))
  }, numeric(4))
  others <- rep(NA, dim(draws)[3] - length(unique(fit$dates$depth)))
  table <- data.frame(parameter = dimnames(draws)$variable,
                      id = c(chronology_depth_ids(fit$dates), others),
                      depth = c(unique(fit$dates$depth), others),
                      rhat = stats[1, ], ess_bulk = stats[2, ],
                      ess_tail = stats[3, ], unchanged = stats[4, ],
                      row.names = NULL, stringsAsFactors = FALSE)
  structure(table, class = c("sedalith_diagnostics", "data.frame"),
            chains = dim(draws)[2], records = dim(draws)[1],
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
# warns, naming the parameters that fail and saying what to do, and returns
# the diagnose() table invisibly. Without the package posterior it checks
# nothing and says so once a session.
convergence_warning <- function(fit) {
  if (!requireNamespace("posterior", quietly = TRUE)) {
    if (is.null(convergence_state$told)) {
      convergence_state$told <- TRUE
      message(paste0("The convergence of the chains is not checked: that ",
                     "needs the package posterior; install it with ",
                     "install.packages(\"posterior\")."))
    }
    return(invisible(NULL))
  }
  d <- diagnose(fit)
  if (convergence_too_few(d)) {
    warning(convergence_too_few_text(d, fit$settings), call. = FALSE)
    return(invisible(d))
  }
  problems <- chronology_convergence_problems(d)
  failing <- which(nzchar(problems))
  if (length(failing)) {
    # The worst first: the smallest bulk ESS (NA first).
    failing <- failing[order(!is.na(d$ess_bulk[failing]),
                             d$ess_bulk[failing])]
    named <- sprintf("%s (%s)", d$parameter[failing], problems[failing])
    max <- 6L
    listed <- if (length(named) > max) {
      paste0(paste(named[seq_len(max - 1L)], collapse = ", "),
             sprintf(" and %d more", length(named) - max + 1L))
    } else {
      text_and(named)
    }
    s <- fit$settings
    warning(sprintf(paste0(
      "The chains have not converged: %s fail%s the checks (%s). Run the ",
      "sampler longer: raise `iterations` (now %d) and `burn_in` (now %d) ",
      "of fit_chronology()%s; see diagnose() and plot(type = \"trace\")."),
      listed, if (length(named) == 1L) "s" else "",
      chronology_convergence_rule(), s$iterations, s$burn_in,
      if (length(chronology_fit_chains(fit)) == 1L) {
        ", and run several chains (`chains = 4`) to compare them"
      } else {
        ""
      }), call. = FALSE)
  }
  invisible(d)
}

convergence_state <- new.env(parent = emptyenv())
