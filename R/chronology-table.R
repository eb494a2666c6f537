# The table of dates of fit_chronology(): finding its columns under their
# common names, checking every value with a message that names the column,
# the rows and the fix, and writing it as the sampler's determinations file.

# The names suggested for a missing column.
chronology_column_advice <- list(
  id = c("id", "labID", "lab_code"), age = c("age", "c14"),
  error = c("error", "sd"), depth = "depth")

chronology_column_labels <- c(
  id = "lab code", age = "radiocarbon age (years BP)",
  error = "radiocarbon error (years)", depth = "depth (cm)",
  thickness = "thickness (cm)",
  prior1 = "prior probability of a kind-1 outlier",
  prior2 = "prior probability of a kind-2 outlier",
  curve = "curve of each date", cc = "curve code of each date",
  reservoir = "reservoir offset (14C years)",
  reservoir_error = "error of the reservoir offset (14C years)")

# The radiocarbon ages the sampler accepts: it starts each calendar age at
# the radiocarbon age, inside the curve's 0 to 26000 years BP.
chronology_age_range <- c(0, 26000)

# The deepest depth (cm) taken: predict() simulates the curves between
# and beyond the dated depths on a grid of integer steps of 10
# micrometres, which reaches 10 km.
chronology_max_depth <- 1e6

# A date further than this many combined standard deviations from every
# point of the curve has no calibrated calendar age on it.
chronology_curve_sigmas <- 5

# "rows 2, 5 and 7", naming at most `max` of them.
chronology_rows <- function(rows, max = 6L) {
  word <- if (length(rows) == 1L) "row" else "rows"
  shown <- rows
  extra <- ""
  if (length(rows) > max) {
    shown <- rows[seq_len(max - 1L)]
    extra <- sprintf(" and %d more", length(rows) - length(shown))
    return(sprintf("%s %s%s", word, paste(shown, collapse = ", "), extra))
  }
  sprintf("%s %s", word, chronology_and(shown))
}

chronology_and <- function(x) {
  x <- as.character(x)
  if (length(x) <= 1L) return(x)
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}

chronology_quote <- function(x) paste0("`", x, "`")

# The column of `dates` for each role, NA where there is none.
chronology_find_columns <- function(dates) {
  found <- vapply(names(date_column_names), function(role) {
    hits <- date_column_hits(dates, role)
    if (length(hits) > 1L) {
      stop(sprintf(paste0("`dates` has more than one column for the %s ",
                          "(%s); keep one of them."),
                   chronology_column_labels[[role]],
                   chronology_and(chronology_quote(names(dates)[hits]))),
           call. = FALSE)
    }
    if (length(hits)) names(dates)[hits] else NA_character_
  }, character(1))
  required <- c("id", "age", "error", "depth")
  missing <- required[is.na(found[required])]
  if (length(missing)) {
    lines <- vapply(missing, function(role) {
      advice <- chronology_quote(chronology_column_advice[[role]])
      sprintf("* the %s: name it %s", chronology_column_labels[[role]],
              if (length(advice) > 2L) {
                paste(paste(advice[-length(advice)], collapse = ", "), "or",
                      advice[length(advice)])
              } else paste(advice, collapse = " or "))
    }, character(1))
    columns <- if (ncol(dates)) {
      paste(chronology_quote(names(dates)), collapse = ", ")
    } else "none"
    stop(sprintf("`dates` lacks %s:\n%s\nColumns found: %s.",
                 if (length(missing) == 1L) "a column" else
                   sprintf("%d columns", length(missing)),
                 paste(lines, collapse = "\n"), columns), call. = FALSE)
  }
  found
}

# The values of a numeric column: numbers, or text that reads as numbers;
# anything else, or a missing or infinite value, stops naming the rows.
chronology_numeric_column <- function(values, column) {
  if (is.factor(values)) values <- as.character(values)
  if (is.character(values)) {
    numbers <- suppressWarnings(as.numeric(values))
    bad <- which(is.na(numbers) & !is.na(values) & nzchar(trimws(values)))
    if (length(bad)) {
      shown <- utils::head(bad, 3L)
      stop(sprintf(paste0("Column `%s` of `dates` must hold numbers, but %s ",
                          "%s not (%s)."),
                   column, chronology_rows(bad),
                   if (length(bad) == 1L) "does" else "do",
                   paste(sprintf("\"%s\"", values[shown]), collapse = ", ")),
           call. = FALSE)
    }
    values <- numbers
  } else if (is.logical(values) && all(is.na(values))) {
    values <- as.numeric(values)
  }
  if (!is.numeric(values)) {
    stop(sprintf("Column `%s` of `dates` must hold numbers, not %s values.",
                 column, class(values)[1]), call. = FALSE)
  }
  bad <- which(!is.finite(values))
  if (length(bad)) {
    stop(sprintf(paste0("Column `%s` of `dates` has missing or infinite ",
                        "values in %s; give every date a value."),
                 column, chronology_rows(bad)), call. = FALSE)
  }
  as.double(values)
}

# Stops when `bad` rows exist, naming them with their lab codes and values.
chronology_stop_rows <- function(bad, what, column, ids, values) {
  if (!length(bad)) return(invisible())
  shown <- utils::head(bad, 3L)
  cases <- paste(sprintf("%s %d (%s) has %s",
                         c("Row", rep("row", length(shown) - 1L)),
                         shown, ids[shown], as.character(values[shown])),
                 collapse = "; ")
  if (length(bad) > length(shown)) {
    cases <- sprintf("%s; and %d more", cases, length(bad) - length(shown))
  }
  stop(sprintf("Column `%s` of `dates`: %s. %s.", column, what, cases),
       call. = FALSE)
}

# Checks the table and returns it in depth order with the columns id, age,
# error, depth, thickness, prior1 and prior2 (depths and thicknesses in
# `unit`, as given).
chronology_dates <- function(dates, outlier_prior, curve,
                             shared_depths = FALSE, kinds = FALSE,
                             unit = "cm") {
  if (!is.data.frame(dates)) {
    stop(sprintf(paste0("`dates` must be a data frame of radiocarbon dates ",
                        "(one row per date), not %s."),
                 if (is.matrix(dates)) "a matrix; convert it with as.data.frame()"
                 else sprintf("an object of class \"%s\"", class(dates)[1])),
         call. = FALSE)
  }
  columns <- chronology_find_columns(dates)
  if (nrow(dates) < 2L) {
    stop(sprintf(paste0("`dates` has %d date%s; a chronology needs at least ",
                        "2 dates at different depths."),
                 nrow(dates), if (nrow(dates) == 1L) "" else "s"),
         call. = FALSE)
  }

  ids <- dates[[columns[["id"]]]]
  if (is.factor(ids)) ids <- as.character(ids)
  if (!is.character(ids) && !is.numeric(ids)) {
    stop(sprintf("Column `%s` of `dates` must hold lab codes as text, not %s values.",
                 columns[["id"]], class(ids)[1]), call. = FALSE)
  }
  ids <- ifelse(is.na(ids), NA_character_, trimws(as.character(ids)))
  empty <- which(is.na(ids) | !nzchar(ids))
  if (length(empty)) {
    stop(sprintf("Column `%s` of `dates` has missing or empty lab codes in %s.",
                 columns[["id"]], chronology_rows(empty)), call. = FALSE)
  }
  repeated <- unique(ids[duplicated(ids)])
  if (length(repeated)) {
    first <- repeated[1]
    stop(sprintf(paste0("Lab codes must be unique: %s appears in %s. Give ",
                        "each date its own code."),
                 first, chronology_rows(which(ids == first))), call. = FALSE)
  }

  value <- function(role, default) {
    if (is.na(columns[[role]])) return(rep(default, nrow(dates)))
    chronology_numeric_column(dates[[columns[[role]]]], columns[[role]])
  }
  table <- data.frame(
    id = ids,
    age = value("age"),
    error = value("error"),
    depth = value("depth"),
    thickness = value("thickness", 1),
    prior1 = value("prior1", outlier_prior[1]),
    prior2 = value("prior2", outlier_prior[2]),
    stringsAsFactors = FALSE)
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
                 chronology_and(paste0("Column ", chronology_quote(columns[given]))),
                 if (length(given) == 1L) "s" else "",
                 if (length(given) == 1L) "" else "s"), call. = FALSE)
  }
  if (kinds) table <- chronology_date_kinds(table, dates, columns, curve, ids)

  chronology_stop_rows(which(table$error <= 0), "errors must be positive",
                       name("error"), ids, table$error)
  chronology_stop_rows(
    which(table$error > radiocarbon_error_limit),
    sprintf(paste0("errors must be at most %s years (a larger one says ",
                   "nothing of a calendar age); give the one-sigma errors ",
                   "in radiocarbon years"),
            number_text(radiocarbon_error_limit)),
    name("error"), ids, table$error)
  chronology_stop_rows(which(table$depth < 0),
                       sprintf(paste0("depths must be 0 %s or more, measured ",
                                      "down from the top of the core"), unit),
                       name("depth"), ids, table$depth)
  chronology_stop_rows(
    which(table$depth > chronology_max_depth),
    sprintf(paste0("depths must be at most %s cm (10 km), the deepest that ",
                   "ages are simulated to; give depths in cm, measured ",
                   "down from the top of the core"),
            number_text(chronology_max_depth)),
    name("depth"), ids, table$depth)
  chronology_stop_rows(which(table$thickness < 0),
                       sprintf("thicknesses must be 0 %s or more", unit),
                       name("thickness"), ids, table$thickness)
  for (kind in c("prior1", "prior2")) {
    chronology_stop_rows(
      which(table[[kind]] <= 0 | table[[kind]] >= 1),
      sprintf("the %s must lie strictly between 0 and 1",
              chronology_column_labels[[kind]]),
      name(kind), ids, table[[kind]])
  }
  if (kinds) {
    chronology_check_kinds(table, curve, name("age"))
  } else chronology_stop_rows(
    which(table$age < chronology_age_range[1] | table$age > chronology_age_range[2]),
    sprintf(paste0("radiocarbon ages must lie between %d and %d years BP ",
                   "(the sampler starts each date's calendar age at its ",
                   "radiocarbon age)"),
            chronology_age_range[1], chronology_age_range[2]),
    name("age"), ids, table$age)
  if (!kinds) chronology_check_on_curve(table, curve, name("age"))

  if (is.unsorted(table$depth)) {
    message("The dates were not in depth order; they are sorted by depth.")
    table <- table[order(table$depth), , drop = FALSE]
  }
  rownames(table) <- NULL
  shared <- unique(table$depth[duplicated(table$depth)])
  if (length(shared) && !shared_depths) {
    groups <- vapply(shared, function(d) {
      sprintf("%s at %s %s", chronology_and(table$id[table$depth == d]),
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

# The calibration curves of dates by key, and the codes of the `cc` column.
chronology_curve_keys <- c("intcal20", "shcal20", "marine20", "calendar")
chronology_cc_keys <- c("calendar", "intcal20", "marine20", "shcal20")

# The youngest calendar age a core may reach, cal BP: about the present.
chronology_youngest_age <- -75

# The kind of each date: its curve (`curve`, the key of a bundled curve,
# "calendar" for a calendar age BP with a normal error, or "" for the
# curve of the call) and its reservoir offset and error (`reservoir`,
# `reservoir_error`, radiocarbon years). Added to the table only where the
# dates give them.
chronology_date_kinds <- function(table, dates, columns, curve, ids) {
  n <- nrow(table)
  if (!is.na(columns[["curve"]]) && !is.na(columns[["cc"]])) {
    stop(sprintf(paste0("`dates` has both a column of curves (`%s`) and one ",
                        "of curve codes (`%s`); keep one of them."),
                 columns[["curve"]], columns[["cc"]]), call. = FALSE)
  }
  key <- NULL
  if (!is.na(columns[["curve"]])) {
    values <- dates[[columns[["curve"]]]]
    if (is.factor(values)) values <- as.character(values)
    if (!is.character(values)) {
      stop(sprintf(paste0("Column `%s` of `dates` must name each date's curve ",
                          "(%s), not hold %s values."), columns[["curve"]],
                   chronology_and(sprintf("\"%s\"", chronology_curve_keys)),
                   class(values)[1]), call. = FALSE)
    }
    key <- tolower(trimws(values))
    key[is.na(key)] <- ""
    chronology_stop_rows(
      which(!(key %in% c("", chronology_curve_keys))),
      sprintf("curves must be %s (or empty for the curve of the call)",
              chronology_and(sprintf("\"%s\"", chronology_curve_keys))),
      columns[["curve"]], ids, values)
  }
  if (!is.na(columns[["cc"]])) {
    codes <- chronology_numeric_column(dates[[columns[["cc"]]]], columns[["cc"]])
    chronology_stop_rows(
      which(!(codes %in% 0:3)),
      "curve codes must be 0 (calendar age), 1 (IntCal20), 2 (Marine20) or 3 (SHCal20)",
      columns[["cc"]], ids, codes)
    key <- chronology_cc_keys[codes + 1L]
    message(sprintf(paste0("Column `%s` is read as curve codes: 0 a calendar ",
                           "age BP, 1 IntCal20, 2 Marine20, 3 SHCal20."),
                    columns[["cc"]]))
  }
  if (!is.null(key)) table$curve <- key
  value <- function(role) {
    if (is.na(columns[[role]])) return(NULL)
    chronology_numeric_column(dates[[columns[[role]]]], columns[[role]])
  }
  reservoir <- value("reservoir")
  reservoir_error <- value("reservoir_error")
  if (!is.null(reservoir_error) && is.null(reservoir)) {
    stop(sprintf(paste0("Column `%s` gives errors of reservoir offsets, but ",
                        "`dates` has no column of the offsets (name it ",
                        "`reservoir` or `delta_r`)."),
                 columns[["reservoir_error"]]), call. = FALSE)
  }
  if (!is.null(reservoir)) {
    if (is.null(reservoir_error)) reservoir_error <- rep(0, n)
    chronology_stop_rows(which(reservoir_error < 0),
                         "errors of reservoir offsets must be 0 or more",
                         columns[["reservoir_error"]], ids, reservoir_error)
    calendar <- which(!is.null(key) & key %in% "calendar" &
                        (reservoir != 0 | reservoir_error != 0))
    chronology_stop_rows(calendar,
                         "a calendar date takes no reservoir offset",
                         columns[["reservoir"]], ids, reservoir[calendar])
    table$reservoir <- reservoir
    table$reservoir_error <- reservoir_error
  }
  table
}

# The ages and errors the sampler scores: the radiocarbon age less the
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

# Each date on its own curve (or within the calendar range), after its
# reservoir offset.
chronology_check_kinds <- function(table, curve, column) {
  key <- if (is.null(table$curve)) rep("", nrow(table)) else table$curve
  corrected <- chronology_corrected_dates(table)
  checked <- table
  checked$age <- corrected$age
  checked$error <- corrected$error
  calendar <- key == "calendar"
  chronology_stop_rows(
    which(!calendar & corrected$age < 0),
    paste0("radiocarbon ages after their reservoir offset must be 0 or more: ",
           "the bundled curves end at 1950 (a date after it can be given as ",
           "a calendar age, with curve \"calendar\")"),
    column, table$id, table$age)
  chronology_stop_rows(
    which(calendar & (table$age < chronology_youngest_age |
                        table$age > curve_last_year)),
    sprintf("calendar ages must lie between %d and %d cal BP",
            chronology_youngest_age, curve_last_year),
    column, table$id, table$age)
  for (k in unique(key[!calendar])) {
    on <- if (k == "") curve else chronology_curve(k)
    chronology_check_on_curve(checked, on, column, rows = which(key == k),
                              shown = table$age)
  }
  invisible()
}

# Stops for dates that lie too far from the curve to be calibrated on it.
chronology_check_on_curve <- function(table, curve, column,
                                      rows = seq_len(nrow(table)),
                                      shown = table$age) {
  distance <- vapply(rows, function(i) {
    min(abs(table$age[i] - curve$c14) / sqrt(curve$sd^2 + table$error[i]^2))
  }, numeric(1))
  chronology_stop_rows(
    rows[which(distance > chronology_curve_sigmas)],
    sprintf(paste0("radiocarbon ages must lie within the %s curve, which ",
                   "spans %.0f to %.0f years BP from %d to %d cal BP; these ",
                   "are more than %d standard deviations away from it"),
            curve$name, min(curve$c14), max(curve$c14), curve_first_year,
            curve_last_year, chronology_curve_sigmas),
    column, table$id, shown)
}

# Writes the sampler's determinations file. Lab codes are written with
# their white space as underscores, since white space separates fields.
chronology_write_dates <- function(table, path) {
  codes <- gsub("[[:space:]]+", "_", table$id)
  rows <- paste(codes, number_text(table$age), number_text(table$error),
                number_text(table$depth), number_text(table$thickness),
                number_text(table$prior1), number_text(table$prior2))
  write_text_file(c("labID age error depth thickness prior1 prior2", rows),
                  path, "the determinations file")
  invisible(path)
}
