# The table of dates of fit_chronology(): finding its columns under their
# common names, checking every value with a message that names the column,
# the rows and the fix, and writing it as the sampler's determinations file.

# The radiocarbon ages the sampler accepts: it starts each calendar age at
# the radiocarbon age, inside the curve's 0 to 26000 years BP.
chronology_age_range <- c(0, 26000)

# The deepest depth (cm) taken: predict() simulates the curves between
# and beyond the dated depths on a grid of integer steps of 10
# micrometres, which reaches 10 km.
chronology_max_depth <- 1e6

# The values of a numeric column: numbers, or text that reads as numbers;
# anything else, or a missing or infinite value, stops naming the rows.
numeric_column <- function(values, column, of = "dates",
                                      missing = FALSE) {
  where <- sprintf("Column `%s` of `%s`", column, of)
  if (is.factor(values)) values <- as.character(values)
  if (is.character(values)) {
    numbers <- suppressWarnings(as.numeric(values))
    bad <- which(is.na(numbers) & !is.na(values) & nzchar(trimws(values)))
    if (length(bad)) {
      shown <- utils::head(bad, 3L)
      stop(sprintf(paste0("%s must hold numbers, but %s ",
                          "%s not (%s)."),
                   where, text_rows(bad),
                   if (length(bad) == 1L) "does" else "do",
                   paste(sprintf("\"%s\"", values[shown]), collapse = ", ")),
           call. = FALSE)
    }
    values <- numbers
  } else if (is.logical(values) && all(is.na(values))) {
    values <- as.numeric(values)
  }
  if (!is.numeric(values)) {
    stop(sprintf("%s must hold numbers, not %s values.",
                 where, class(values)[1]), call. = FALSE)
  }
  bad <- which(!is.finite(values) & !(missing & is.na(values)))
  if (length(bad)) {
    stop(sprintf(paste0("%s has missing or infinite ",
                        "values in %s; give every date a value."),
                 where, text_rows(bad)), call. = FALSE)
  }
  as.double(values)
}

# Stops when `bad` rows exist, naming them with their lab codes and values.
stop_rows <- function(bad, what, column, ids, values,
                                 of = "dates") {
  if (!length(bad)) return(invisible())
  shown <- utils::head(bad, 3L)
  word <- if (is.null(of)) "ate" else "ow"
  cases <- paste(sprintf("%s %d (%s) has %s",
                         paste0(c(if (is.null(of)) "D" else "R",
                                  rep(if (is.null(of)) "d" else "r",
                                      length(shown) - 1L)), word),
                         shown, ids[shown], as.character(values[shown])),
                 collapse = "; ")
  if (length(bad) > length(shown)) {
    cases <- sprintf("%s; and %d more", cases, length(bad) - length(shown))
  }
  where <- if (is.null(of)) sprintf("`%s`", column) else
    sprintf("Column `%s` of `%s`", column, of)
  stop(sprintf("%s: %s. %s.", where, what, cases), call. = FALSE)
}

# The lab codes of a table's id column, checked: text, none missing, unique.
date_table_ids <- function(dates, column, of = "dates") {
  ids <- dates[[column]]
  if (is.factor(ids)) ids <- as.character(ids)
  if (!is.character(ids) && !is.numeric(ids)) {
    stop(sprintf("Column `%s` of `%s` must hold lab codes as text, not %s values.",
                 column, of, class(ids)[1]), call. = FALSE)
  }
  ids <- ifelse(is.na(ids), NA_character_, trimws(as.character(ids)))
  empty <- which(is.na(ids) | !nzchar(ids))
  if (length(empty)) {
    stop(sprintf("Column `%s` of `%s` has missing or empty lab codes in %s.",
                 column, of, text_rows(empty)), call. = FALSE)
  }
  repeated <- unique(ids[duplicated(ids)])
  if (length(repeated)) {
    first <- repeated[1]
    stop(sprintf(paste0("Lab codes must be unique: %s appears in %s. Give ",
                        "each date its own code."),
                 first, text_rows(which(ids == first))), call. = FALSE)
  }
  ids
}

# The radiocarbon ages and errors of a table (years BP), from its `age`
# and `error` columns or, row by row, from fractions modern: `f14c` with
# `f14c_error`, or `pmc` (percent modern carbon, 100 F14C) with
# `pmc_error`, by the conventional definitions (Stuiver and Polach 1977;
# Reimer et al. 2004): age = -8033 ln(F14C), error = 8033 F14C error /
# F14C. A row gives one of them; `f14c` is kept in the table.
date_table_radiocarbon <- function(dates, columns, ids, of = "dates") {
  n <- nrow(dates)
  value <- function(role, missing = TRUE) {
    if (is.na(columns[[role]])) return(rep(NA_real_, n))
    numeric_column(dates[[columns[[role]]]], columns[[role]], of,
                              missing = missing)
  }
  fractions <- !is.na(columns[["f14c"]]) || !is.na(columns[["pmc"]])
  if (!fractions) {
    return(list(age = value("age", FALSE), error = value("error", FALSE)))
  }
  age <- value("age")
  error <- value("error")
  f <- value("f14c")
  fe <- value("f14c_error")
  from_pmc <- is.na(f) & !is.na(value("pmc"))
  f[from_pmc] <- value("pmc")[from_pmc] / 100
  fe[from_pmc] <- value("pmc_error")[from_pmc] / 100
  fraction_column <- ifelse(from_pmc, columns[["pmc"]], columns[["f14c"]])
  error_column <- ifelse(from_pmc, columns[["pmc_error"]], columns[["f14c_error"]])
  age_column <- if (is.na(columns[["age"]])) "age" else columns[["age"]]
  both <- which(!is.na(f) & !is.na(age))
  stop_rows(both, sprintf(paste0("a date is given either as a ",
                                            "radiocarbon age or as a fraction ",
                                            "modern (`%s`), not both"),
                                     fraction_column[both[1]]),
                       age_column, ids, age, of)
  none <- which(is.na(f) & is.na(age))
  stop_rows(none, "every date needs a radiocarbon age or a fraction modern",
                       age_column, ids, age, of)
  given <- which(!is.na(f))
  bad <- given[f[given] <= 0]
  if (length(bad)) {
    stop_rows(bad, paste0("fractions modern must be above 0 (an ",
                                     "F14C of 1 is the 1950 atmosphere; pMC ",
                                     "is 100 times F14C)"),
                         fraction_column[bad[1]], ids,
                         ifelse(from_pmc, 100 * f, f), of)
  }
  bad <- given[is.na(fe[given]) | fe[given] <= 0]
  if (length(bad)) {
    stop_rows(bad, "errors of fractions modern must be positive",
                         if (is.na(error_column[bad[1]])) "f14c_error" else
                           error_column[bad[1]], ids,
                         ifelse(from_pmc, 100 * fe, fe), of)
  }
  missing_error <- which(is.na(f) & is.na(error))
  stop_rows(missing_error, "a radiocarbon age needs its error",
                       if (is.na(columns[["error"]])) "error" else columns[["error"]],
                       ids, error, of)
  age[given] <- -8033 * log(f[given])
  error[given] <- 8033 * fe[given] / f[given]
  list(age = age, error = error, f14c = ifelse(is.na(f), NA_real_, f))
}

# The curves of the codes of the `cc` column.
chronology_cc_keys <- c("calendar", "intcal20", "marine20", "shcal20")

# The kind of each date: its curve (`curve`: the key of a bundled curve,
# the name of one of the call's `curves`, "calendar" for a calendar age BP
# with a normal error, or "" for the curve of the call) and its reservoir
# offset and error (`reservoir`, `reservoir_error`, radiocarbon years).
# Added to the table only where the dates give them.
chronology_date_kinds <- function(table, dates, columns, curve, ids,
                                  curves = list(), of = "dates") {
  n <- nrow(table)
  if (!is.na(columns[["curve"]]) && !is.na(columns[["cc"]])) {
    stop(sprintf(paste0("`%s` has both a column of curves (`%s`) and one ",
                        "of curve codes (`%s`); keep one of them."), of,
                 columns[["curve"]], columns[["cc"]]), call. = FALSE)
  }
  known <- c(curve_date_keys, names(curves))
  key <- NULL
  if (!is.na(columns[["curve"]])) {
    values <- dates[[columns[["curve"]]]]
    if (is.factor(values)) values <- as.character(values)
    if (!is.character(values)) {
      stop(sprintf(paste0("Column `%s` of `%s` must name each date's curve ",
                          "(%s), not hold %s values."), columns[["curve"]], of,
                   text_and(sprintf("\"%s\"", known)),
                   class(values)[1]), call. = FALSE)
    }
    key <- trimws(values)
    key[is.na(key)] <- ""
    bundled <- tolower(key) %in% curve_date_keys
    key[bundled] <- tolower(key[bundled])
    stop_rows(
      which(!(key %in% c("", known))),
      sprintf(paste0("curves must be %s, or empty for the curve of the call ",
                     "(a curve of your own is given to the call in `curves`)"),
              text_and(sprintf("\"%s\"", known))),
      columns[["curve"]], ids, values, of)
  }
  if (!is.na(columns[["cc"]])) {
    codes <- numeric_column(dates[[columns[["cc"]]]], columns[["cc"]], of)
    stop_rows(
      which(!(codes %in% 0:3)),
      "curve codes must be 0 (calendar age), 1 (IntCal20), 2 (Marine20) or 3 (SHCal20)",
      columns[["cc"]], ids, codes, of)
    key <- chronology_cc_keys[codes + 1L]
    message(sprintf(paste0("Column `%s` is read as curve codes: 0 a calendar ",
                           "age BP, 1 IntCal20, 2 Marine20, 3 SHCal20."),
                    columns[["cc"]]))
  }
  if (!is.null(key)) {
    # A calendar date is a calendar age, not a fraction modern.
    if (!is.null(table$f14c)) {
      bad <- which(key == "calendar" & !is.na(table$f14c))
      stop_rows(bad, "a calendar date is a calendar age BP, not a fraction modern",
                           if (is.na(columns[["curve"]])) columns[["cc"]] else
                             columns[["curve"]], ids, key, of)
    }
    table$curve <- key
  }
  value <- function(role) {
    if (is.na(columns[[role]])) return(NULL)
    numeric_column(dates[[columns[[role]]]], columns[[role]], of)
  }
  reservoir <- value("reservoir")
  reservoir_error <- value("reservoir_error")
  if (!is.null(reservoir_error) && is.null(reservoir)) {
    stop(sprintf(paste0("Column `%s` gives errors of reservoir offsets, but ",
                        "`%s` has no column of the offsets (name it ",
                        "`reservoir` or `delta_r`)."),
                 columns[["reservoir_error"]], of), call. = FALSE)
  }
  if (!is.null(reservoir)) {
    if (is.null(reservoir_error)) reservoir_error <- rep(0, n)
    stop_rows(which(reservoir_error < 0),
                         "errors of reservoir offsets must be 0 or more",
                         columns[["reservoir_error"]], ids, reservoir_error, of)
    calendar <- which(!is.null(key) & key %in% "calendar" &
                        (reservoir != 0 | reservoir_error != 0))
    stop_rows(calendar,
                         "a calendar date takes no reservoir offset",
                         columns[["reservoir"]], ids, reservoir[calendar], of)
    table$reservoir <- reservoir
    table$reservoir_error <- reservoir_error
  }
  table
}

# The ages and errors the samplers score: the radiocarbon age less the
# reservoir offset, with the two errors combined.
chronology_corrected_dates <- function(table) {
  age <- table$age
  error <- table$error
  if (!is.null(table$reservoir)) {
    age <- age - table$reservoir
    error <- sqrt(error^2 + table$reservoir_error^2)
  }
  list(age = age, error = error)
}

# Each date on its own curve, over the curve's whole range, after its
# reservoir offset; a calendar date from the present on, beyond the
# curves too. `column`
# names the ages in messages, `of` the table (NULL for a vector).
chronology_check_kinds <- function(table, curve, column, curves = list(),
                                   of = "dates") {
  key <- if (is.null(table$curve)) rep("", nrow(table)) else table$curve
  corrected <- chronology_corrected_dates(table)
  checked <- table
  checked$age <- corrected$age
  checked$error <- corrected$error
  calendar <- key == "calendar"
  stop_rows(
    which(calendar & (table$age < curve_youngest_year |
                        table$age > calendar_oldest_year)),
    sprintf(paste0("calendar ages must lie between %d cal BP (the present) ",
                   "and %s cal BP"),
            curve_youngest_year, sprintf("%.0f", calendar_oldest_year)),
    column, table$id, table$age, of)
  for (k in unique(key[!calendar])) {
    on <- curve_of_key(k, curve, curves)
    rows <- which(key == k)
    if (!curve_reaches_present(on)) {
      stop_rows(
        rows[corrected$age[rows] < 0],
        sprintf(paste0("radiocarbon ages after any reservoir offset must be ",
                       "0 or more on %s, which ends at 1950 (0 BP): give a ",
                       "post-bomb date a post-bomb curve (\"nh1\", \"nh2\", ",
                       "\"nh3\", \"sh1-2\", \"sh3\") in a `curve` column, or ",
                       "a calendar age with curve \"calendar\""), on$name),
        column, table$id, table$age, of)
    }
    chronology_check_on_curve(checked, on, column, rows = rows,
                              shown = table$age, of = of)
  }
  invisible()
}

# Stops for dates that lie too far from the curve to be calibrated on it:
# one rule for every entry function (curve_far()).
chronology_check_on_curve <- function(table, curve, column,
                                      rows = seq_len(nrow(table)),
                                      shown = table$age, of = "dates") {
  far <- curve_far(table$age[rows], table$error[rows], curve)
  stop_rows(
    rows[far],
    sprintf("radiocarbon ages must lie within %s", curve_span_text(curve)),
    column, table$id, shown, of)
}

# Checks the table and returns it in depth order with the columns id, age,
# error, depth, thickness, prior1 and prior2 (depths and thicknesses in
# `unit`, as given), and where the dates give them `f14c`, `curve`,
# `reservoir` and `reservoir_error`.
chronology_dates <- function(dates, outlier_prior, curve,
                             shared_depths = FALSE, kinds = FALSE,
                             unit = "cm", curves = list()) {
  if (!is.data.frame(dates)) {
    stop(sprintf(paste0("`dates` must be a data frame of radiocarbon dates ",
                        "(one row per date), not %s."),
                 if (is.matrix(dates)) "a matrix; convert it with as.data.frame()"
                 else sprintf("an object of class \"%s\"", class(dates)[1])),
         call. = FALSE)
  }
  dates <- date_table_layout(dates)
  columns <- date_table_columns(dates, c("id", "age", "error", "depth"))
  if (nrow(dates) < 2L) {
    stop(sprintf(paste0("`dates` has %d date%s; a chronology needs at least ",
                        "2 dates at different depths."),
                 nrow(dates), if (nrow(dates) == 1L) "" else "s"),
         call. = FALSE)
  }
  ids <- date_table_ids(dates, columns[["id"]])
  value <- function(role, default) {
    if (is.na(columns[[role]])) return(rep(default, nrow(dates)))
    numeric_column(dates[[columns[[role]]]], columns[[role]])
  }
  radiocarbon <- date_table_radiocarbon(dates, columns, ids)
  table <- data.frame(
    id = ids,
    age = radiocarbon$age,
    error = radiocarbon$error,
    depth = value("depth"),
    thickness = value("thickness", 1),
    prior1 = value("prior1", outlier_prior[1]),
    prior2 = value("prior2", outlier_prior[2]),
    stringsAsFactors = FALSE)
  if (!is.null(radiocarbon$f14c)) table$f14c <- radiocarbon$f14c
  name <- function(role) {
    if (is.na(columns[[role]])) role else columns[[role]]
  }
  kind_roles <- c("curve", "cc", "reservoir", "reservoir_error")
  given <- kind_roles[!is.na(columns[kind_roles])]
  if (length(given) && !kinds) {
    stop(sprintf(paste0("%s of `dates` give%s each date its own curve or ",
                        "reservoir offset, which only the adaptive sampler ",
                        "takes: leave `sampler` at its default, or drop ",
                        "the column%s."),
                 text_and(paste0("Column ", text_code(columns[given]))),
                 if (length(given) == 1L) "s" else "",
                 if (length(given) == 1L) "" else "s"), call. = FALSE)
  }
  if (kinds) {
    table <- chronology_date_kinds(table, dates, columns, curve, ids, curves)
    table <- calendar_date_priors(table, columns)
  }
  date_table_check_errors(table, name("error"), ids)
  stop_rows(which(table$depth < 0),
                       sprintf(paste0("depths must be 0 %s or more, measured ",
                                      "down from the top of the core"), unit),
                       name("depth"), ids, table$depth)
  # The limit holds in cm, whatever the unit the depths are given in.
  stop_rows(
    which(depth_convert(table$depth, unit) > chronology_max_depth),
    sprintf(paste0("depths must be at most %s %s (10 km), the deepest that ",
                   "ages are simulated to; give depths in %s, measured ",
                   "down from the top of the core"),
            number_text(cm_to_depth(chronology_max_depth, unit)), unit,
            unit),
    name("depth"), ids, table$depth)
  stop_rows(which(table$thickness < 0),
                       sprintf("thicknesses must be 0 %s or more", unit),
                       name("thickness"), ids, table$thickness)
  for (kind in c("prior1", "prior2")) {
    stop_rows(
      which(table[[kind]] <= 0 | table[[kind]] >= 1),
      sprintf("the %s must lie strictly between 0 and 1",
              date_column_labels[[kind]]),
      name(kind), ids, table[[kind]])
  }
  if (kinds) {
    chronology_check_kinds(table, curve, name("age"), curves)
  } else {
    stop_rows(
      which(table$age < chronology_age_range[1] | table$age > chronology_age_range[2]),
      sprintf(paste0("radiocarbon ages must lie between %d and %d years BP ",
                     "for the classic sampler (it starts each date's calendar ",
                     "age at its radiocarbon age); the adaptive sampler takes ",
                     "the curves' whole range"),
              chronology_age_range[1], chronology_age_range[2]),
      name("age"), ids, table$age)
    chronology_check_on_curve(table, curve_window(curve), name("age"))
  }

  if (is.unsorted(table$depth)) {
    message("The dates were not in depth order; they are sorted by depth.")
    table <- table[order(table$depth), , drop = FALSE]
  }
  rownames(table) <- NULL
  shared <- unique(table$depth[duplicated(table$depth)])
  if (length(shared) && !shared_depths) {
    groups <- vapply(shared, function(d) {
      sprintf("%s at %s %s", text_and(table$id[table$depth == d]),
              format(d), unit)
    }, character(1))
    stop(sprintf(paste0("Dates share a depth: %s. The classic sampler takes ",
                        "one date per depth: use the adaptive sampler, which ",
                        "gives the dates of one depth one age, or combine ",
                        "them into one with combine_dates(), or correct the ",
                        "depths."),
                 paste(groups, collapse = "; ")), call. = FALSE)
  }
  table
}

# The errors of a table: positive, and at most radiocarbon_error_limit.
date_table_check_errors <- function(table, column, ids, of = "dates") {
  stop_rows(which(table$error <= 0), "errors must be positive",
                       column, ids, table$error, of)
  stop_rows(
    which(table$error > radiocarbon_error_limit),
    sprintf(paste0("errors must be at most %s years (a larger one says ",
                   "nothing of a calendar age); give the one-sigma errors ",
                   "in radiocarbon years"),
            number_text(radiocarbon_error_limit)),
    column, ids, table$error, of)
}

# Writes the sampler's determinations file. Lab codes are written with
# their white space as underscores, since white space separates fields.
chronology_write_dates <- function(table, path) {
  codes <- gsub("[[:space:]]+", "_", table$id)
  rows <- paste(codes, number_text(table$age), number_text(table$error),
                number_text(table$depth), number_text(table$thickness),
                number_text(table$prior1), number_text(table$prior2))
  write_text_file_atomic(c("labID age error depth thickness prior1 prior2",
                           rows), path, "the determinations file")
  invisible(path)
}
