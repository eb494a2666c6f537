# Calendar dates of a core (a tephra, a varve count, a tuned tie point, the
# core top: curve "calendar"): their outlier priors and their range, and
# the message of a fit that moves one away from its stated age.

# The prior probabilities of an outlier of kind 1 and 2 of a calendar date
# whose table gives no `prior1` and `prior2`: a calendar age is no
# radiocarbon measurement, open to reworked carbon or a reservoir, and is
# given smaller ones than the radiocarbon dates' `outlier_prior`.
calendar_outlier_prior <- c(0.01, 0.0005)

# The oldest calendar age a date may give (cal BP): far beyond any curve,
# short of ages that would lose their years in the sampler's arithmetic.
calendar_oldest_year <- 1e7

# A fitted calendar date is named when its posterior median lies further
# than this many of its errors from its stated age.
calendar_moved_errors <- 2

# The table's priors, with calendar dates at calendar_outlier_prior unless
# the table gives a column of priors (`columns`, as date_table_columns()
# finds them).
calendar_date_priors <- function(table, columns) {
  calendar <- !is.null(table$curve) & table$curve %in% "calendar"
  if (is.na(columns[["prior1"]])) table$prior1[calendar] <- calendar_outlier_prior[1]
  if (is.na(columns[["prior2"]])) table$prior2[calendar] <- calendar_outlier_prior[2]
  table
}

# A message naming each calendar date of a fit whose posterior median lies
# more than calendar_moved_errors of its errors from its stated age.
calendar_moved_message <- function(fit) {
  dates <- fit$dates
  if (is.null(dates$curve)) return(invisible())
  rows <- which(dates$curve == "calendar")
  if (!length(rows)) return(invisible())
  ages <- fit_draws(fit, "ages")
  median <- apply(ages[, rows, drop = FALSE], 2L, stats::median)
  moved <- abs(median - dates$age[rows]) > calendar_moved_errors * dates$error[rows]
  if (!any(moved)) return(invisible())
  k <- rows[moved]
  outlier <- colMeans(fit_draws(fit, "outlier1")[, k, drop = FALSE] |
                        fit_draws(fit, "outlier2")[, k, drop = FALSE])
  cases <- sprintf("%s (%s +- %s cal BP) at %s cal BP (posterior median; outlier probability %s)",
                   dates$id[k], number_text(dates$age[k]),
                   number_text(dates$error[k]),
                   number_text(round(median[moved])),
                   format(round(outlier, 2), nsmall = 2))
  message(sprintf(paste0("The fit moves calendar date%s more than %d of %s ",
                         "errors from %s stated age: %s. The other dates ",
                         "disagree with %s; check %s age, error and depth, ",
                         "or give it a larger error."),
                  if (length(k) == 1L) "" else "s",
                  calendar_moved_errors,
                  if (length(k) == 1L) "its" else "their",
                  if (length(k) == 1L) "its" else "their",
                  paste(cases, collapse = "; "),
                  if (length(k) == 1L) "it" else "them",
                  if (length(k) == 1L) "its" else "each one's"))
  invisible()
}
