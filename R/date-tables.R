# Tables of radiocarbon dates as users give them: vectors of ages and
# errors, or a data frame whose columns go by one of the common names.

# The names a column of dates may go by, for every table of dates the
# package reads (calibrate_dates(), combine_dates(), fit_chronology()).
date_column_names <- list(
  id = c("id", "labid", "lab_id", "lab_code", "labcode", "lab"),
  age = c("age", "c14", "c14_age", "radiocarbon_age"),
  error = c("error", "sd", "err", "c14_error", "c14_sd"),
  depth = c("depth", "depth_cm"),
  thickness = "thickness",
  prior1 = "prior1",
  prior2 = "prior2",
  curve = c("curve", "cal_curve", "calibration_curve"),
  cc = "cc",
  reservoir = c("reservoir", "delta_r", "deltar", "reservoir_offset", "offset"),
  reservoir_error = c("reservoir_error", "reservoir_sd", "delta_r_error",
                      "delta_r_sd", "deltar_error", "offset_error")
)

# The positions of the columns of `data` that may hold `what`: names are
# compared in lower case, with dots and spaces read as underscores.
date_column_hits <- function(data, what) {
  keys <- gsub("[. ]", "_", tolower(trimws(names(data))))
  which(keys %in% date_column_names[[what]])
}

# The name of the column of `data` that holds `what` (one of the names of
# date_column_names), or NULL when there is none.
find_date_column <- function(data, what) {
  hits <- date_column_hits(data, what)
  if (length(hits) > 1L) {
    stop(sprintf(paste0("the table has more than one column that could hold ",
                        "the %s: %s; keep one of them."),
                 date_column_label(what),
                 paste0("`", names(data)[hits], "`", collapse = ", ")),
         call. = FALSE)
  }
  if (length(hits)) names(data)[hits] else NULL
}

date_column_label <- function(what) {
  c(id = "lab codes", age = "radiocarbon ages",
    error = "radiocarbon errors")[[what]]
}

# The table's column for `what`, stopping with the names it looks for
# when there is none.
require_date_column <- function(data, what, arg) {
  column <- find_date_column(data, what)
  if (is.null(column)) {
    stop(sprintf(paste0("`%s` has no column of %s; name one of its columns ",
                        "%s (case does not matter). Its columns are: %s."),
                 arg, date_column_label(what),
                 paste0("\"", date_column_names[[what]][1:2], "\"",
                        collapse = " or "),
                 paste0("\"", names(data), "\"", collapse = ", ")),
         call. = FALSE)
  }
  column
}

# Stops unless `x` is a numeric vector of finite values; `what` names the
# values in the message, `rows` says how the positions are called.
check_date_values <- function(x, what, rows = "date") {
  if (is.factor(x) || !is.numeric(x)) {
    shown <- if (length(x)) sprintf(" (the first value is \"%s\")",
                                    as.character(x[[1]])) else ""
    stop(sprintf("%s must be numeric, not %s%s.", what,
                 class(x)[1], shown), call. = FALSE)
  }
  bad <- which(!is.finite(x))
  if (length(bad)) {
    stop(sprintf("%s must be finite numbers, but %s %s %s.", what,
                 if (length(bad) == 1L) rows else paste0(rows, "s"),
                 paste(utils::head(bad, 5), collapse = ", "),
                 if (length(bad) == 1L) sprintf("is %s", format(x[bad]))
                 else "are missing or not finite"),
         call. = FALSE)
  }
  invisible(as.double(x))
}

check_positive_values <- function(x, what, rows = "date") {
  bad <- which(x <= 0)
  if (length(bad)) {
    stop(sprintf("%s must be positive, but %s %s %s.", what,
                 if (length(bad) == 1L) rows else paste0(rows, "s"),
                 paste(utils::head(bad, 5), collapse = ", "),
                 if (length(bad) == 1L) sprintf("is %s", format(x[bad]))
                 else sprintf("are %s", paste(format(utils::head(x[bad], 5)),
                                              collapse = ", "))),
         call. = FALSE)
  }
  invisible(x)
}

# Lab codes: `id` if given, else the names of `age`, else 1, 2, ...; one
# per date, unique, no missing ones.
date_ids <- function(id, n, arg = "id") {
  if (is.null(id)) return(as.character(seq_len(n)))
  if (is.factor(id)) id <- as.character(id)
  if (!is.atomic(id) || length(id) != n) {
    stop(sprintf("`%s` must give one lab code per date: %d, not %d.",
                 arg, n, length(id)), call. = FALSE)
  }
  id <- as.character(id)
  if (anyNA(id) || any(!nzchar(id))) {
    stop(sprintf("`%s` has a missing or empty lab code (date %d).", arg,
                 which(is.na(id) | !nzchar(id))[1]), call. = FALSE)
  }
  twice <- unique(id[duplicated(id)])
  if (length(twice)) {
    stop(sprintf("lab codes must be unique, but %s appear%s more than once.",
                 paste0("\"", twice, "\"", collapse = ", "),
                 if (length(twice) == 1L) "s" else ""),
         call. = FALSE)
  }
  id
}

# The largest radiocarbon error (years) that the samplers take: far beyond
# any measured one (a date with a larger error says nothing of its
# calendar age on a curve of 26000 years), and far below the errors whose
# squares no longer are finite numbers.
radiocarbon_error_limit <- 1e6

# Stops for errors above radiocarbon_error_limit; `what` names them.
check_error_limit <- function(x, what, rows = "date") {
  bad <- which(x > radiocarbon_error_limit)
  if (length(bad)) {
    stop(sprintf(paste0("%s must be at most %s years, but %s %s %s: an ",
                        "error that large says nothing of a calendar age. ",
                        "Give the one-sigma errors in radiocarbon years."),
                 what, number_text(radiocarbon_error_limit),
                 if (length(bad) == 1L) rows else paste0(rows, "s"),
                 paste(utils::head(bad, 5), collapse = ", "),
                 if (length(bad) == 1L) sprintf("is %s", number_text(x[bad]))
                 else "are larger"),
         call. = FALSE)
  }
  invisible(x)
}

# Recycles a per-date value given once or once per date.
recycle_per_date <- function(x, n, arg) {
  if (length(x) == 1L) return(rep(x, n))
  if (length(x) != n) {
    stop(sprintf("`%s` must have one value, or one per date (%d), not %d.",
                 arg, n, length(x)), call. = FALSE)
  }
  x
}

# Dates given as vectors need their errors too.
stop_missing_errors <- function() {
  stop(paste0("`error` is missing: give the radiocarbon errors, or a ",
              "data frame with age and error columns as `age`."),
       call. = FALSE)
}
