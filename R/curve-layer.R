# The calibration curves of every R entry function (calibrate_dates(),
# fit_chronology(), fit_chronologies(), simulate_core(), predict() and the
# figures): a curve by name, a user's curve given to the call, a curve
# file written by prepare_curve(), or the curve a fit holds, as one kind of
# object with one set of messages.
#
# A curve in this layer is a list of
#   name        the name shown to users ("IntCal20", "NH1", "lake", ...);
#   key         the key of a bundled curve ("intcal20", "nh1", ...), or NULL;
#   first_year  the calendar year BP of its first annual row;
#   c14, sd     radiocarbon age and its error (years), one per calendar
#               year from first_year on;
#   file        the path of a curve file the user named (this process
#               only; a fit never keeps it), or NULL;
#   young       for a bundled post-bomb zone, its published points younger
#               than 0 BP (list of cal, c14, sd; see curve_young_points()).
# The bundled curves hold their whole published range, to 55000 cal BP;
# the samplers take the part of it their dates need (see curve_window()).

# The bundled curves by key, with the names users see.
curve_bundled_names <- c(intcal20 = "IntCal20", shcal20 = "SHCal20",
                         marine20 = "Marine20", nh1 = "NH1", nh2 = "NH2",
                         nh3 = "NH3", `sh1-2` = "SH1-2", sh3 = "SH3")

# The curves a date's `curve` may name besides the call's own curves.
curve_date_keys <- c(names(curve_bundled_names), "calendar")

# The post-bomb zones, each joined at 0 BP to the start of the curve of its
# hemisphere.
curve_postbomb_base <- c(nh1 = "intcal20", nh2 = "intcal20", nh3 = "intcal20",
                         `sh1-2` = "shcal20", sh3 = "shcal20")

# The file of each bundled curve in inst/extdata.
curve_bundled_files <- c(intcal20 = "intcal20.14C", shcal20 = "shcal20.14C",
                         marine20 = "marine20.14C",
                         nh1 = "postbomb_NH1.14C", nh2 = "postbomb_NH2.14C",
                         nh3 = "postbomb_NH3.14C",
                         `sh1-2` = "postbomb_SH1-2.14C",
                         sh3 = "postbomb_SH3.14C")

# The oldest calendar age of the bundled curves, and the youngest calendar
# age a date or a core may take (about the present).
curve_whole_last_year <- 55000L
curve_youngest_year <- -75L

# One rule for every entry function: a date further than this many
# standard deviations (of the date and the curve combined) from every
# radiocarbon age of its curve has no calibrated age on it.
curve_reach_sigmas <- 5

# The whole annual curves of the bundled curves, computed once per process.
curve_layer_cache <- new.env(parent = emptyenv())

# Values as the samplers' curve files hold them: thousands of years to six
# decimals, read back.
curve_rounded <- function(x) kyr_to_years(as.numeric(c_sprintf("%.6f", years_to_kyr(x))))

# The whole annual values of a bundled curve by key: list(first_year, c14,
# sd). The pre-bomb curves run from -5 BP (the years before 0 BP repeat
# 0 BP) to 55000 BP; their rows -5 to 26000 BP are curve_values(key,
# rounded = TRUE), the values of the curve files. The post-bomb curves
# run from the youngest whole year their data cover, through 0 BP, into the
# pre-bomb curve of their hemisphere.
curve_layer_values <- function(key) {
  values <- curve_layer_cache[[key]]
  if (!is.null(values)) return(values)
  read_bundled <- function(k) {
    source <- system.file("extdata", curve_bundled_files[[k]],
                          package = "sedalith", mustWork = TRUE)
    columns <- read_curve_columns(source)
    check_curve_columns(columns, sprintf("curve file \"%s\"", source),
                        cover = FALSE)
    columns[order(columns$cal), , drop = FALSE]
  }
  if (key %in% names(curve_postbomb_base)) {
    base <- read_bundled(curve_postbomb_base[[key]])
    bomb <- read_bundled(key)
    points <- rbind(bomb[bomb$cal < 0, , drop = FALSE],
                    base[base$cal >= 0, , drop = FALSE])
    years <- seq(ceiling(min(points$cal)), curve_whole_last_year)
    at <- curve_at_years(points, years)
    values <- list(first_year = years[1], c14 = curve_rounded(at$c14),
                   sd = curve_rounded(at$sd))
    # The published points before 0 BP, and the joined curve's row at 0 BP.
    young <- bomb[bomb$cal < 0, , drop = FALSE]
    zero <- 1L - years[1]
    values$young <- list(cal = c(young$cal, 0),
                         c14 = c(curve_rounded(young$c14), values$c14[zero]),
                         sd = c(curve_rounded(young$error), values$sd[zero]))
  } else {
    short <- curve_values(key, rounded = TRUE)
    columns <- read_bundled(key)
    at <- curve_at_years(columns, seq(curve_last_year + 1L,
                                      curve_whole_last_year))
    values <- list(first_year = curve_first_year,
                   c14 = c(short$c14, curve_rounded(at$c14)),
                   sd = c(short$error, curve_rounded(at$sd)))
  }
  curve_layer_cache[[key]] <- values
  values
}

# A bundled curve by key, whole.
curve_bundled <- function(key) {
  values <- curve_layer_values(key)
  out <- list(name = curve_bundled_names[[key]], key = key,
              first_year = values$first_year, c14 = values$c14, sd = values$sd,
              file = NULL)
  if (!is.null(values$young)) out$young <- values$young
  out
}

# The last calendar year of a curve's rows.
curve_last <- function(curve) curve$first_year + length(curve$c14) - 1L

# The calendar years of a curve's rows.
curve_years <- function(curve) {
  seq(curve$first_year, length.out = length(curve$c14))
}

# A curve cut to the rows up to calendar year `last`, and from calendar
# year `first` on.
curve_window <- function(curve, last = curve_last_year, first = -Inf) {
  keep <- seq_len(max(0, min(length(curve$c14), last - curve$first_year + 1)))
  if (first > curve$first_year) {
    keep <- keep[keep > min(first - curve$first_year, length(keep) - 2L)]
    curve$first_year <- curve$first_year + keep[1] - 1L
  }
  curve$c14 <- curve$c14[keep]
  curve$sd <- curve$sd[keep]
  curve
}

# Is the curve a post-bomb one (or a user's curve reaching before -5 BP)?
curve_reaches_present <- function(curve) curve$first_year < curve_first_year

curve_hint <- paste0(
  "must be the name of a bundled curve (\"intcal20\", \"shcal20\", ",
  "\"marine20\", the post-bomb zones \"nh1\", \"nh2\", \"nh3\", \"sh1-2\", ",
  "\"sh3\"), the name of a curve given in `curves`, or the path of a curve ",
  "file written by prepare_curve()")

# The curve of a call: a bundled curve's name (any case), the name of one
# of `curves` (see curve_user_list()), the path of a curve file written by
# prepare_curve(), a table of a user's curve, or the `curve` of a fit.
# `arg` names the argument in messages.
curve_resolve <- function(curve, curves = list(), arg = "curve") {
  if (is.data.frame(curve) || is.matrix(curve)) {
    return(curve_user(curve, "curve", sprintf("`%s`", arg)))
  }
  if (is.list(curve)) return(curve_of_fit(curve))
  if (!is.character(curve) || length(curve) != 1L || is.na(curve) ||
      !nzchar(curve)) {
    stop(sprintf("`%s` %s.", arg, curve_hint), call. = FALSE)
  }
  key <- tolower(trimws(curve))
  if (key %in% names(curve_bundled_names)) return(curve_bundled(key))
  if (curve %in% names(curves)) return(curves[[curve]])
  if (identical(key, "calendar")) {
    stop(sprintf(paste0("`%s` = \"calendar\": calendar dates are marked per ",
                        "date, in a `curve` column of the dates; give `%s` ",
                        "the curve of the radiocarbon dates."), arg, arg),
         call. = FALSE)
  }
  if (!file.exists(curve) || dir.exists(curve)) {
    stop(sprintf("`%s` %s; \"%s\" is neither.", arg, curve_hint, curve),
         call. = FALSE)
  }
  curve_of_file(curve, arg)
}

# A curve file written by prepare_curve(): 26006 rows from -5 BP, every
# value a finite number and every error positive.
curve_of_file <- function(path, arg = "curve") {
  file <- normalizePath(path)
  values <- tryCatch(scan(file, what = double(), quiet = TRUE),
                     error = function(e) {
    stop(sprintf(paste0("`%s` file \"%s\" is not a curve file written by ",
                        "prepare_curve() (%s); turn a published curve into ",
                        "one with prepare_curve(), or give it as a table in ",
                        "`curves`."), arg, path, conditionMessage(e)),
         call. = FALSE)
  })
  if (length(values) != 2L * curve_rows) {
    stop(sprintf(paste0("`%s` file \"%s\" holds %d numbers; a curve file ",
                        "written by prepare_curve() holds %d rows of two ",
                        "(calendar years %d to %d BP). Turn a published ",
                        "curve into one with prepare_curve(), or give it as ",
                        "a table in `curves`."),
                 arg, path, length(values), curve_rows, curve_first_year,
                 curve_last_year), call. = FALSE)
  }
  values <- kyr_to_years(matrix(values, ncol = 2L, byrow = TRUE))
  curve_check_values(values[, 1], values[, 2], curve_first_year,
                     sprintf("`%s` file \"%s\"", arg, path))
  list(name = basename(path), key = NULL, first_year = curve_first_year,
       c14 = values[, 1], sd = values[, 2], file = file)
}

# Stops unless every radiocarbon age `c14` and error `sd` of a curve's
# annual rows (from calendar year `first_year`) is a finite number and
# every error is positive, naming the first row that is not.
curve_check_values <- function(c14, sd, first_year, what) {
  years <- first_year + seq_along(c14) - 1
  bad <- which(!is.finite(c14))
  if (length(bad)) {
    stop(sprintf(paste0("%s: the radiocarbon age at %s cal BP is missing or ",
                        "not a finite number (%s)."), what,
                 number_text(years[bad[1]]), format(c14[bad[1]])),
         call. = FALSE)
  }
  bad <- which(!is.finite(sd) | sd <= 0)
  if (length(bad)) {
    stop(sprintf(paste0("%s: the error at %s cal BP is %s; a curve's ",
                        "errors must be positive finite numbers."), what,
                 number_text(years[bad[1]]), format(sd[bad[1]])),
         call. = FALSE)
  }
  invisible()
}

# The names each column of a user's curve may go by, compared in lower
# case with dots and spaces read as underscores, in tiers: a name of the
# second tier is read only where no name of the first is there (so that
# the "Sigma" of a published curve's Delta 14C is not taken for the error
# where an "Error" column gives it).
curve_column_names <- list(
  cal = list(c("cal", "cal_bp", "calbp", "cal_age", "cal_age_bp",
               "calendar_age", "calendar_age_bp", "cal_year_bp", "cal_yr_bp")),
  c14 = list(c("c14", "c14_age", "c14age", "c14_bp", "14c_age", "x14c_age",
               "14c", "x14c", "radiocarbon_age", "radiocarbon"),
             "age"),
  error = list(c("error", "sd", "err", "c14_error", "c14_sd", "c14_err",
                 "c14_sigma", "error_c14", "14c_error", "x14c_error",
                 "14c_sd", "x14c_sd"),
               "sigma"))

curve_column_labels <- c(cal = "calendar age BP", c14 = "radiocarbon age",
                         error = "error")

# The columns cal, c14 and error of a user's curve, found by their names
# (see curve_column_names); other columns are left out. `what` names the
# curve in messages.
curve_named_columns <- function(table, what) {
  labels <- colnames(table)
  if (is.null(labels) || !length(labels)) {
    stop(sprintf(paste0("%s has no column names: name its columns `cal` ",
                        "(calendar age BP), `c14` (radiocarbon age) and ",
                        "`error` (years), such as data.frame(cal, c14, ",
                        "error)."), what), call. = FALSE)
  }
  keys <- gsub("[. ]", "_", tolower(trimws(labels)))
  found <- vapply(names(curve_column_names), function(role) {
    for (tier in curve_column_names[[role]]) {
      hits <- which(keys %in% tier)
      if (length(hits) > 1L) {
        stop(sprintf(paste0("%s has more than one column for the %s (%s); ",
                            "keep one of them."), what,
                     curve_column_labels[[role]], text_and(text_code(labels[hits]))),
             call. = FALSE)
      }
      if (length(hits)) return(hits)
    }
    NA_integer_
  }, integer(1))
  missing <- names(found)[is.na(found)]
  if (length(missing)) {
    stop(sprintf(paste0("%s has no column for %s (columns found: %s). ",
                        "A curve is read by the names of its columns, not ",
                        "their order: name them `cal` (calendar age BP), ",
                        "`c14` (radiocarbon age) and `error` (years), or ",
                        "cal_bp, c14_age and sd."), what,
                 text_and(paste("the", curve_column_labels[missing])),
                 paste(text_code(labels), collapse = ", ")), call. = FALSE)
  }
  columns <- lapply(found, function(k) {
    values <- if (is.matrix(table)) table[, k] else table[[k]]
    if (is.factor(values)) values <- as.character(values)
    if (is.character(values)) {
      numbers <- suppressWarnings(as.numeric(values))
      bad <- which(is.na(numbers) & !is.na(values))
      if (length(bad)) {
        stop(sprintf("%s: column %s must hold numbers; row %d holds \"%s\".",
                     what, text_code(labels[k]), bad[1], values[bad[1]]),
             call. = FALSE)
      }
      values <- numbers
    }
    values
  })
  data.frame(cal = columns$cal, c14 = columns$c14, error = columns$error)
}

# A user's curve from a file: a table of named columns (see
# curve_named_columns()) where its first line is a header, else the
# published layout of the curves, calendar age BP, radiocarbon age and
# error in the first three columns.
curve_user_file <- function(path, what) {
  check_input_file(path, "curve")
  lines <- readLines(path, warn = FALSE)
  data_lines <- lines[!grepl("^\\s*(#|$)", lines)]
  sep <- if (length(data_lines) && grepl(",", data_lines[1])) "," else ""
  first <- if (length(data_lines)) {
    strsplit(trimws(data_lines[1]), if (nzchar(sep)) "\\s*,\\s*" else "\\s+")[[1]]
  } else character()
  header <- length(first) &&
    anyNA(suppressWarnings(as.numeric(utils::head(gsub("^\"|\"$", "", first), 3L))))
  if (!header) return(read_curve_columns(path))
  table <- tryCatch(
    utils::read.table(text = data_lines, header = TRUE, sep = sep,
                      colClasses = "character", fill = TRUE,
                      strip.white = TRUE, check.names = FALSE),
    error = function(e) {
      stop(sprintf("%s could not be read as a table: %s", what,
                   conditionMessage(e)), call. = FALSE)
    })
  curve_named_columns(table, what)
}

# A user's curve from a table of calendar age BP, radiocarbon age and
# error (years; a data frame or matrix read by its column names, or a
# file, see curve_user_file(); any grid, any order, sorted here; no
# calendar age twice, every value finite and every error positive):
# annual rows from its first to its last whole year, linearly
# interpolated. A curve that starts at 0 BP repeats 0 BP for -5 to -1 BP,
# as prepare_curve() does.
curve_user <- function(table, name, what) {
  columns <- if (is.character(table) && length(table) == 1L) {
    curve_user_file(table, what)
  } else if (is.data.frame(table) || (is.matrix(table) && is.numeric(table))) {
    curve_named_columns(table, what)
  } else {
    stop(sprintf(paste0("%s must be a data frame or numeric matrix with the ",
                        "columns `cal`, `c14` and `error`, or the path of a ",
                        "curve's file."), what), call. = FALSE)
  }
  check_curve_columns(columns, what, cover = FALSE)
  zero <- which(columns$error == 0)
  if (length(zero)) {
    stop(sprintf(paste0("%s: row %d has an error of 0; a curve's errors must ",
                        "be positive."), what, zero[1]), call. = FALSE)
  }
  columns <- columns[order(columns$cal), , drop = FALSE]
  years <- seq(ceiling(min(columns$cal)), floor(max(columns$cal)))
  if (length(years) < 2L) {
    stop(sprintf("%s must span at least two whole calendar years.", what),
         call. = FALSE)
  }
  at <- curve_at_years(columns, years)
  c14 <- at$c14
  sd <- at$sd
  if (years[1] == 0L) {
    before <- rep(1L, -curve_first_year)
    years <- c(seq(curve_first_year, -1L), years)
    c14 <- c(c14[before], c14)
    sd <- c(sd[before], sd)
  }
  list(name = name, key = NULL, first_year = years[1], c14 = c14, sd = sd,
       file = NULL)
}

# The user's curves of a call, `curves = list(lake = data.frame(cal, c14,
# error), ...)`, as curves of this layer by name.
curve_user_list <- function(curves) {
  if (is.null(curves) || !length(curves)) return(list())
  if (is.data.frame(curves) || !is.list(curves)) {
    stop(paste0("`curves` must be a named list of curves, such as ",
                "list(lake = data.frame(cal, c14, error)): each a table of ",
                "calendar age BP, radiocarbon age and error (years)."),
         call. = FALSE)
  }
  labels <- names(curves)
  if (is.null(labels) || anyNA(labels) || any(!nzchar(trimws(labels)))) {
    stop("`curves` must name every curve, such as list(lake = ...).",
         call. = FALSE)
  }
  taken <- labels[tolower(labels) %in% c(names(curve_bundled_names), "calendar")]
  if (length(taken)) {
    stop(sprintf(paste0("`curves` names a curve \"%s\", the name of a bundled ",
                        "curve or of calendar dates; give it another name."),
                 taken[1]), call. = FALSE)
  }
  if (anyDuplicated(labels)) {
    stop(sprintf("`curves` names two curves \"%s\"; give each its own name.",
                 labels[duplicated(labels)][1]), call. = FALSE)
  }
  out <- lapply(labels, function(label) {
    curve_user(curves[[label]], label, sprintf("curve \"%s\" of `curves`", label))
  })
  names(out) <- labels
  out
}

# What a fit keeps of a curve: the name of a bundled curve, or the name and
# values of any other (`first_year` too unless it holds the 26006 rows from
# -5 BP of a curve file); never a
# path, so that the fit can be used in another process or on another
# machine.
curve_fit_form <- function(curve) {
  if (!is.null(curve$key)) return(list(name = curve$name))
  out <- list(name = curve$name, c14 = curve$c14, sd = curve$sd)
  if (curve$first_year != curve_first_year || length(curve$c14) != curve_rows) {
    out$first_year <- curve$first_year
  }
  out
}

# The curve of a fit's curve_fit_form().
curve_of_fit <- function(curve) {
  if (!is.character(curve$name) || length(curve$name) != 1L) {
    stop(paste0("`curve` must be a curve's name or file, or the `curve` of a ",
                "fit."), call. = FALSE)
  }
  if (is.null(curve$c14)) {
    key <- names(curve_bundled_names)[match(curve$name, curve_bundled_names)]
    if (is.na(key)) {
      stop(sprintf(paste0("The fit's curve \"%s\" is not a bundled curve and ",
                          "the fit holds no values of it."), curve$name),
           call. = FALSE)
    }
    return(curve_bundled(key))
  }
  first <- if (is.null(curve$first_year)) curve_first_year else curve$first_year
  ok <- is.double(curve$c14) && is.double(curve$sd) &&
    length(curve$c14) == length(curve$sd) && length(curve$c14) >= 2L &&
    (!is.null(curve$first_year) || length(curve$c14) == curve_rows) &&
    is.numeric(first) && length(first) == 1L && is.finite(first)
  if (!ok) {
    stop(sprintf(paste0("The curve \"%s\" of the fit must hold %d radiocarbon ",
                        "ages `c14` and errors `sd`, one per calendar year ",
                        "from %d to %d BP, or `first_year` and as many ages ",
                        "and errors."), curve$name, curve_rows,
                 curve_first_year, curve_last_year), call. = FALSE)
  }
  curve_check_values(curve$c14, curve$sd, first,
                     sprintf("The curve \"%s\" of the fit", curve$name))
  list(name = curve$name, key = NULL, first_year = as.integer(first),
       c14 = curve$c14, sd = curve$sd, file = NULL)
}

# The curve of each key of a table's `curve` column: "" for the call's
# curve, a bundled key, or the name of one of the call's `curves`; NULL for
# "calendar".
curve_of_key <- function(key, curve, curves = list()) {
  if (identical(key, "")) return(curve)
  if (identical(key, "calendar")) return(NULL)
  if (key %in% names(curve_bundled_names)) return(curve_bundled(key))
  curves[[key]]
}

# The curve file the classic routines read in this process: a bundled
# pre-bomb curve's file prepared here, the user's file where the run was
# asked for, or the curve's rows -5 to 26000 BP written into the run's
# own folder.
curve_classic_path <- function(curve, folder) {
  if (!is.null(curve$key) && !(curve$key %in% names(curve_postbomb_base))) {
    return(curve_file(curve$key))
  }
  if (!is.null(curve$file) && file.exists(curve$file)) return(curve$file)
  if (curve$first_year > curve_first_year || curve_last(curve) < curve_last_year) {
    stop(sprintf(paste0("The classic sampler reads a curve of every calendar ",
                        "year from %d to %d BP; %s runs from %d to %d BP. Use ",
                        "the adaptive sampler."),
                 curve_first_year, curve_last_year, curve$name,
                 curve$first_year, curve_last(curve)), call. = FALSE)
  }
  rows <- seq(curve_first_year - curve$first_year + 1L, length.out = curve_rows)
  path <- file.path(folder, "curve.txt")
  write_text_file_atomic(curve_file_lines_exact(curve$c14[rows], curve$sd[rows]),
                         path, "the curve file")
  path
}

# A curve file's lines from values in years: as prepare_curve() writes them
# where six decimals of thousands of years hold the values exactly, else
# with all the digits of the values.
curve_file_lines_exact <- function(c14, sd) {
  x <- years_to_kyr(c(c14, sd))
  six <- c_sprintf("%.6f", x)
  text <- if (identical(kyr_to_years(as.numeric(six)), c(c14, sd))) six else {
    c_sprintf("%.17g", x)
  }
  n <- length(c14)
  paste(text[seq_len(n)], text[n + seq_len(n)])
}

# Which of the dates (radiocarbon ages `age` and errors `error` in years,
# after any reservoir offset) lie further than curve_reach_sigmas from
# every radiocarbon age of `curve`.
curve_far <- function(age, error, curve) {
  young <- curve_young_points(curve)
  c14 <- c(curve$c14, young$c14)
  sd <- c(curve$sd, young$sd)
  vapply(seq_along(age), function(i) {
    z <- abs(age[i] - c14) / sqrt(sd^2 + error[i]^2)
    # Rows that are not numbers are the samplers' to name.
    z <- z[!is.na(z)]
    length(z) > 0L && min(z) > curve_reach_sigmas
  }, logical(1))
}

# What the message of a date too far from its curve says of the curve.
curve_span_text <- function(curve) {
  c14 <- c(curve$c14, curve_young_points(curve)$c14)
  sprintf(paste0("the %s curve, which spans %.0f to %.0f 14C BP over %d to %d cal BP; ",
                 "these are more than %s standard deviations from it"),
          curve$name, min(c14), max(c14), curve$first_year,
          curve_last(curve), number_text(curve_reach_sigmas))
}

# The part of a curve read within the year: on the steep limbs of the
# post-bomb curves (1955-1965 CE) the radiocarbon age changes by hundreds
# to thousands of years within one calendar year, far more than a date's
# error, so there every reader of the curve (the calibration grid, the
# samplers, simulate_core()) takes it linearly between its points: a
# bundled zone's published points (half years for the NH zones), or the
# annual rows of a user's curve, from its first row to 0 BP. Older ages
# read the nearest annual row, as they always have. NULL for a curve that
# does not reach before -5 BP (every pre-bomb curve), read on its rows
# only. list(cal, c14, sd), increasing in cal, the last at 0 BP or before.
curve_young_points <- function(curve) {
  if (!curve_reaches_present(curve)) return(NULL)
  if (!is.null(curve$young)) return(curve$young)
  years <- curve_years(curve)
  keep <- years <= 0
  if (sum(keep) < 2L) return(NULL)
  list(cal = years[keep], c14 = curve$c14[keep], sd = curve$sd[keep])
}

# The radiocarbon age and error of a curve at calendar ages `t` (BP) as
# the calibration grid and the samplers read it: linearly between the
# young points (curve_young_points()) from the first to the last, the
# nearest annual row elsewhere (NA outside the curve). list(c14, sd).
curve_at <- function(curve, t) {
  row <- floor(t - curve$first_year + 0.5) + 1
  row[row < 1 | row > length(curve$c14)] <- NA
  c14 <- curve$c14[row]
  sd <- curve$sd[row]
  young <- curve_young_points(curve)
  if (!is.null(young)) {
    within <- t >= young$cal[1] & t < young$cal[length(young$cal)]
    if (any(within)) {
      c14[within] <- stats::approx(young$cal, young$c14, xout = t[within])$y
      sd[within] <- stats::approx(young$cal, young$sd, xout = t[within])$y
    }
  }
  list(c14 = c14, sd = sd)
}

# The radiocarbon age and error of a curve at true calendar ages `t` (BP),
# linearly between its points everywhere: the young points where the curve
# is read within the year, its annual rows elsewhere (NA outside them), as
# simulate_core() draws dates. list(c14, sd).
curve_continuous <- function(curve, t) {
  years <- curve_years(curve)
  c14 <- stats::approx(years, curve$c14, xout = t)$y
  sd <- stats::approx(years, curve$sd, xout = t)$y
  young <- curve_young_points(curve)
  if (!is.null(young)) {
    within <- !is.na(t) & t >= young$cal[1] & t < young$cal[length(young$cal)]
    if (any(within)) {
      c14[within] <- stats::approx(young$cal, young$c14, xout = t[within])$y
      sd[within] <- stats::approx(young$cal, young$sd,
                                  xout = t[within])$y
    }
  }
  list(c14 = c14, sd = sd)
}

# A curve as a table of the points it is read through: cal (BP), c14 and
# error (years); the young points before 0 BP where it is read within the
# year, its annual rows elsewhere.
curve_points_table <- function(curve) {
  years <- curve_years(curve)
  young <- curve_young_points(curve)
  if (is.null(young)) {
    return(data.frame(cal = years, c14 = curve$c14, error = curve$sd))
  }
  last <- young$cal[length(young$cal)]
  before <- young$cal < last
  after <- years >= last
  data.frame(cal = c(young$cal[before], years[after]),
             c14 = c(young$c14[before], curve$c14[after]),
             error = c(young$sd[before], curve$sd[after]))
}

# The width (years) of the calibration grid's cells where a curve is read
# within the year: the steepest limbs of the post-bomb zones change by
# about 50 curve errors in a year, so a thousandth of a year keeps a
# date's density smooth across its cells.
curve_fine_step <- 0.001

# The cells of a curve's calibration grid: list(cal, width), the centre
# and width of each (years). One cell per annual row, centred on its year,
# for a curve read on its rows only; for a curve read within the year,
# cells of curve_fine_step from half a year before its first row to half
# a year after 0 BP, then its annual rows from 1 BP on. A curve whose part
# read within the year is longer than curve_fine_reach years (a user's
# curve reaching far into the future) is cut finely only in the years
# where the date of radiocarbon age `age` and error `error` may have
# likelihood (its age within 12 combined errors of the curve's range over
# the year), each other year one cell, so that the grid stays small.
curve_grid <- function(curve, age = NULL, error = NULL) {
  years <- curve_years(curve)
  young <- curve_young_points(curve)
  if (is.null(young)) {
    return(list(cal = years, width = rep(1, length(years))))
  }
  start <- curve$first_year - 0.5
  end <- min(0.5, curve_last(curve) + 0.5)
  coarse <- years[years > end]
  if (end - start <= curve_fine_reach || is.null(age)) {
    cells <- round((end - start) / curve_fine_step)
    return(list(cal = c(start + (seq_len(cells) - 0.5) * curve_fine_step, coarse),
                width = c(rep(curve_fine_step, cells), rep(1, length(coarse)))))
  }
  centre <- seq(start + 0.5, end - 0.5)
  edges <- curve_at(curve, c(centre - 0.5, end))
  n <- length(centre)
  lo <- pmin(edges$c14[-(n + 1)], edges$c14[-1])
  hi <- pmax(edges$c14[-(n + 1)], edges$c14[-1])
  sd <- pmax(edges$sd[-(n + 1)], edges$sd[-1])
  # The curve's own points inside a year bound it there too.
  inside <- findInterval(young$cal, c(centre - 0.5, end), left.open = TRUE)
  ok <- inside >= 1 & inside <= n
  if (any(ok)) {
    at <- as.integer(names(which(table(inside[ok]) > 0)))
    lo[at] <- pmin(lo[at], tapply(young$c14[ok], inside[ok], min))
    hi[at] <- pmax(hi[at], tapply(young$c14[ok], inside[ok], max))
    sd[at] <- pmax(sd[at], tapply(young$sd[ok], inside[ok], max))
  }
  reach <- 12 * sqrt(sd^2 + error^2)
  fine <- !is.na(lo) & age >= lo - reach & age <= hi + reach
  per <- round(1 / curve_fine_step)
  cal <- lapply(seq_len(n), function(j) {
    if (fine[j]) centre[j] - 0.5 + (seq_len(per) - 0.5) * curve_fine_step else centre[j]
  })
  width <- ifelse(fine, curve_fine_step, 1)
  list(cal = c(unlist(cal), coarse),
       width = c(rep(width, ifelse(fine, per, 1)), rep(1, length(coarse))))
}

# The longest part of a curve read within the year that the grid cuts
# finely throughout (years): the bundled post-bomb zones' 70 years and
# more, not a user's curve reaching a million years into the future.
curve_fine_reach <- 1000

# The exact calibrated density of one date on a curve's grid
# (curve_grid()): per cell, the normal density of the radiocarbon age
# given the curve's radiocarbon age at the cell's centre (curve_at()), the
# errors of date and curve combined in quadrature, times the cell's width,
# normalised to sum to 1. list(cal, width, density).
curve_grid_density <- function(age, error, curve) {
  grid <- curve_grid(curve, age, error)
  if (is.null(curve_young_points(curve))) {
    density <- stats::dnorm(age, curve$c14, sqrt(curve$sd^2 + error^2))
  } else {
    at <- curve_at(curve, grid$cal)
    density <- stats::dnorm(age, at$c14, sqrt(at$sd^2 + error^2)) * grid$width
  }
  list(cal = grid$cal, width = grid$width, density = density / sum(density))
}

# `n` draws from a date's exact grid density: a cell by its weight, spread
# evenly over the cell (a calendar year from year - 0.5 to year + 0.5, or
# a fine cell where the curve is read within the year). R's random
# numbers.
curve_grid_draws <- function(age, error, curve, n) {
  grid <- curve_grid_density(age, error, curve)
  keep <- which(grid$density > 0)
  row <- keep[sample.int(length(keep), n, replace = TRUE,
                         prob = grid$density[keep])]
  grid$cal[row] + stats::runif(n, -0.5, 0.5) * grid$width[row]
}
