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
                      "delta_r_sd", "deltar_error", "offset_error"),
  f14c = c("f14c", "fm", "fraction_modern"),
  f14c_error = c("f14c_error", "f14c_sd", "fm_error", "fm_sd"),
  pmc = "pmc",
  pmc_error = c("pmc_error", "pmc_sd")
)

# The positions of the columns of `data` that may hold `what`: names are
# compared by date_column_key().
date_column_hits <- function(data, what) {
  which(date_column_key(names(data)) %in% date_column_names[[what]])
}

# A column's name as compared with the names above: in lower case, every
# run of other characters than letters and digits (dots, spaces, dashes,
# brackets) read as one underscore, none at either end, so that
# `Depth (cm)`, `Depth.cm` and `Depth_cm` are all `depth_cm`.
date_column_key <- function(names) {
  keys <- gsub("[^a-z0-9]+", "_", tolower(trimws(names)))
  gsub("^_+|_+$", "", keys)
}

# The names suggested for a missing column.
date_column_advice <- list(
  id = c("id", "labID", "lab_code"), age = c("age", "c14"),
  error = c("error", "sd"), depth = "depth")

date_column_labels <- c(
  id = "lab code", age = "radiocarbon age (years BP)",
  error = "radiocarbon error (years)", depth = "depth (cm)",
  thickness = "thickness (cm)",
  prior1 = "prior probability of a kind-1 outlier",
  prior2 = "prior probability of a kind-2 outlier",
  curve = "curve of each date", cc = "curve code of each date",
  reservoir = "reservoir offset (14C years)",
  reservoir_error = "error of the reservoir offset (14C years)",
  f14c = "fraction modern (F14C)", f14c_error = "error of the F14C",
  pmc = "percent modern carbon (pMC)", pmc_error = "error of the pMC")

# Names of columns that suggest a meaning for dates although they hold
# none of the roles above: they are named when a table has them, never
# silently dropped.
date_column_suggestive <- paste0(
  "^((cc|dr|fm)(_.*)?|(curve|cal_?curve|reservoir|delta|offset|f14c|pmc|",
  "fraction|calendar|cal_?bp|cal_?age|marine|bomb|postbomb|outlier).*)$")

# The one column finder of every table of dates (calibrate_dates(),
# combine_dates(), fit_chronology()): the column of `data` for each role
# of date_column_names, NA where there is none. `required` roles must be
# found (`age` and `error` may be replaced by `f14c` or `pmc` columns);
# `used` are the roles the caller reads, the other roles found and the
# columns whose names suggest a meaning are named in a message. `arg`
# names the table in messages.
date_table_columns <- function(data, required, used = names(date_column_names),
                               arg = "dates") {
  found <- vapply(names(date_column_names), function(role) {
    hits <- date_column_hits(data, role)
    if (length(hits) > 1L) {
      stop(sprintf(paste0("`%s` has more than one column for the %s ",
                          "(%s); keep one of them."), arg,
                   date_column_labels[[role]],
                   text_and(text_code(names(data)[hits]))),
           call. = FALSE)
    }
    if (length(hits)) names(data)[hits] else NA_character_
  }, character(1))
  fractions <- !is.na(found[["f14c"]]) || !is.na(found[["pmc"]])
  need <- required
  if (fractions && "f14c" %in% used) need <- setdiff(need, c("age", "error"))
  missing <- need[is.na(found[need])]
  if (length(missing)) {
    lines <- vapply(missing, function(role) {
      advice <- text_code(date_column_advice[[role]])
      sprintf("* the %s: name it %s", date_column_labels[[role]],
              if (length(advice) > 2L) {
                paste(paste(advice[-length(advice)], collapse = ", "), "or",
                      advice[length(advice)])
              } else paste(advice, collapse = " or "))
    }, character(1))
    columns <- if (ncol(data)) {
      paste(text_code(names(data)), collapse = ", ")
    } else "none"
    stop(sprintf("`%s` lacks %s:\n%s\nColumns found: %s.", arg,
                 if (length(missing) == 1L) "a column" else
                   sprintf("%d columns", length(missing)),
                 paste(lines, collapse = "\n"), columns), call. = FALSE)
  }
  unused <- found[setdiff(names(found), used)]
  unused <- unused[!is.na(unused)]
  keys <- date_column_key(names(data))
  suggestive <- names(data)[grepl(date_column_suggestive, keys) &
                              !(names(data) %in% found)]
  unused <- c(unused, suggestive)
  if (length(unused)) {
    read <- found[intersect(used, names(found))]
    read <- read[!is.na(read)]
    message(sprintf(paste0("%s %s of `%s` %s not used here: the columns read are ",
                           "%s."),
                    if (length(unused) == 1L) "Column" else "Columns",
                    text_and(text_code(unused)),
                    arg, if (length(unused) == 1L) "is" else "are",
                    text_and(text_code(read))))
  }
  found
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

# The input path of calibrate_dates() and combine_dates(): dates come as a
# data frame in `age`, whose error column gives the errors (so `error`
# must be NULL), or as vectors of ages and errors. The lab codes as far as
# the form gives them: for vectors `id`, else the names of `age`; for a
# data frame `id` as given (its lab code column is the caller's to read).
date_input_ids <- function(age, error, id) {
  if (is.data.frame(age)) {
    if (!is.null(error)) {
      stop(paste0("`error` must be NULL when `age` is a data frame: the ",
                  "errors are taken from its error column."), call. = FALSE)
    }
    return(id)
  }
  if (is.null(error)) stop_missing_errors()
  if (is.null(id)) names(age) else id
}

# Ages and errors checked: numbers, finite, some (else the error `empty`),
# one error per age (or one for all, recycled, with `one_for_all`), every
# error positive. `age_what` and `error_what` name them in the messages,
# `rows` says how their positions are called.
date_values <- function(ages, errors, empty, age_what = "`age`",
                        error_what = "`error`", rows = "date",
                        one_for_all = FALSE) {
  ages <- check_date_values(ages, age_what, rows)
  if (!length(ages)) stop(empty, call. = FALSE)
  errors <- check_date_values(errors, error_what, rows)
  if (one_for_all) {
    if (length(errors) != 1L && length(errors) != length(ages)) {
      stop(sprintf(paste0("%s must have one value per date (%d) or one for ",
                          "all, not %d."), error_what, length(ages),
                   length(errors)), call. = FALSE)
    }
    errors <- rep(errors, length.out = length(ages))
  } else if (length(errors) != length(ages)) {
    stop(sprintf("%s must have one value per date (%d), not %d.", error_what,
                 length(ages), length(errors)), call. = FALSE)
  }
  errors <- check_positive_values(errors, error_what, rows)
  list(age = ages, error = errors)
}
