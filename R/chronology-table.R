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
  prior2 = "prior probability of a kind-2 outlier")

# The radiocarbon ages the sampler accepts: it starts each calendar age at
# the radiocarbon age, inside the curve's 0 to 26000 years BP.
chronology_age_range <- c(0, 26000)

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
                             shared_depths = FALSE, unit = "cm") {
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

  chronology_stop_rows(which(table$error <= 0), "errors must be positive",
                       name("error"), ids, table$error)
  chronology_stop_rows(which(table$depth < 0),
                       sprintf(paste0("depths must be 0 %s or more, measured ",
                                      "down from the top of the core"), unit),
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
  chronology_stop_rows(
    which(table$age < chronology_age_range[1] | table$age > chronology_age_range[2]),
    sprintf(paste0("radiocarbon ages must lie between %d and %d years BP ",
                   "(the sampler starts each date's calendar age at its ",
                   "radiocarbon age)"),
            chronology_age_range[1], chronology_age_range[2]),
    name("age"), ids, table$age)
  chronology_check_on_curve(table, curve, name("age"))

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

# Stops for dates that lie too far from the curve to be calibrated on it.
chronology_check_on_curve <- function(table, curve, column) {
  distance <- vapply(seq_len(nrow(table)), function(i) {
    min(abs(table$age[i] - curve$c14) / sqrt(curve$sd^2 + table$error[i]^2))
  }, numeric(1))
  chronology_stop_rows(
    which(distance > chronology_curve_sigmas),
    sprintf(paste0("radiocarbon ages must lie within the %s curve, which ",
                   "spans %.0f to %.0f years BP from %d to %d cal BP; these ",
                   "are more than %d standard deviations away from it"),
            curve$name, min(curve$c14), max(curve$c14), curve_first_year,
            curve_last_year, chronology_curve_sigmas),
    column, table$id, table$age)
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
