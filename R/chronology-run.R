# What fit_chronology() and its predict() method share: the curve by name
# or file, a seed that leaves the session's random numbers as they were,
# a temporary folder per call, and the sample file in both directions.

chronology_curve_names <- c(intcal20 = "IntCal20", shcal20 = "SHCal20",
                            marine20 = "Marine20")

# The curve of a run, from a name or a file: the name shown to users, its
# values (radiocarbon age `c14` and error `sd` in years, one per calendar
# year from -5 BP), the bundled curve's key, and a curve file's path. The
# path serves the runs of this process only; a fit keeps
# chronology_fit_curve() of it.
chronology_curve <- function(curve) {
  if (is.list(curve)) return(chronology_curve_of_fit(curve))
  hint <- paste0("`curve` must be the name of a bundled curve (\"intcal20\", ",
                 "\"shcal20\" or \"marine20\") or the path of a curve file ",
                 "written by prepare_curve()")
  if (!is.character(curve) || length(curve) != 1L || is.na(curve) ||
      !nzchar(curve)) {
    stop(hint, ".", call. = FALSE)
  }
  key <- tolower(curve)
  if (key %in% names(chronology_curve_names)) {
    values <- curve_values(key, rounded = TRUE)
    return(list(name = chronology_curve_names[[key]], c14 = values$c14,
                sd = values$error, key = key, file = NULL))
  }
  if (!file.exists(curve) || dir.exists(curve)) {
    stop(sprintf("%s; \"%s\" is neither.", hint, curve), call. = FALSE)
  }
  file <- normalizePath(curve)
  values <- tryCatch(scan(file, what = double(), quiet = TRUE),
                     error = function(e) {
    stop(sprintf(paste0("`curve` file \"%s\" is not a curve file written by ",
                        "prepare_curve() (%s); turn a published curve into ",
                        "one with prepare_curve()."),
                 curve, conditionMessage(e)), call. = FALSE)
  })
  if (length(values) != 2L * curve_rows) {
    stop(sprintf(paste0("`curve` file \"%s\" holds %d numbers; a curve file ",
                        "written by prepare_curve() holds %d rows of two ",
                        "(calendar years %d to %d BP). Turn a published ",
                        "curve into one with prepare_curve()."),
                 curve, length(values), curve_rows, curve_first_year,
                 curve_last_year), call. = FALSE)
  }
  values <- matrix(values, ncol = 2L, byrow = TRUE) * 1000
  list(name = basename(curve), c14 = values[, 1], sd = values[, 2],
       key = NULL, file = file)
}

# What a fit keeps of its curve: the name of a bundled curve, or the name
# and values of a curve file; never a path, so that the fit can be used in
# another process or on another machine.
chronology_fit_curve <- function(curve) {
  if (!is.null(curve$key)) return(list(name = curve$name))
  list(name = curve$name, c14 = curve$c14, sd = curve$sd)
}

# The curve of a run from the curve a fit holds (see chronology_fit_curve()).
chronology_curve_of_fit <- function(curve) {
  if (!is.character(curve$name) || length(curve$name) != 1L) {
    stop(paste0("`curve` must be a curve's name or file, or the `curve` of a ",
                "fit."), call. = FALSE)
  }
  if (is.null(curve$c14)) {
    key <- chronology_curve_key(curve)
    values <- curve_values(key, rounded = TRUE)
    return(list(name = curve$name, c14 = values$c14, sd = values$error,
                key = key, file = NULL))
  }
  whole <- function(x) is.double(x) && length(x) == curve_rows
  if (!whole(curve$c14) || !whole(curve$sd)) {
    stop(sprintf(paste0("The curve \"%s\" of the fit must hold %d radiocarbon ",
                        "ages `c14` and errors `sd`, one per calendar year ",
                        "from %d to %d BP."), curve$name, curve_rows,
                 curve_first_year, curve_last_year), call. = FALSE)
  }
  list(name = curve$name, c14 = curve$c14, sd = curve$sd, key = NULL,
       file = NULL)
}

# The key of a bundled curve held by name, or NULL.
chronology_curve_key <- function(curve) {
  if (!is.null(curve$key)) return(curve$key)
  if (!is.null(curve$c14)) return(NULL)
  key <- names(chronology_curve_names)[match(curve$name, chronology_curve_names)]
  if (is.na(key)) {
    stop(sprintf(paste0("The fit's curve \"%s\" is not a bundled curve and ",
                        "the fit holds no values of it."), curve$name),
         call. = FALSE)
  }
  key
}

# The values of a run's or a fit's curve in this process: radiocarbon age
# `c14` and error `sd` in years, one per calendar year from -5 BP.
chronology_curve_values <- function(curve) {
  if (!is.null(curve$c14)) return(list(c14 = curve$c14, sd = curve$sd))
  values <- curve_values(chronology_curve_key(curve), rounded = TRUE)
  list(c14 = values$c14, sd = values$error)
}

# The curve file a run reads in this process: a bundled curve's file
# prepared here, the user's file where the run was asked for, or else the
# curve's values written into the run's own folder.
chronology_curve_path <- function(curve, folder) {
  key <- chronology_curve_key(curve)
  if (!is.null(key)) return(curve_file(key))
  if (!is.null(curve$file) && file.exists(curve$file)) return(curve$file)
  path <- file.path(folder, "curve.txt")
  write_text_file(chronology_curve_lines(curve$c14, curve$sd), path,
                  "the curve file")
  path
}

# A curve file's lines from values in years: as prepare_curve() writes them
# where six decimals of thousands of years hold the values exactly, else
# with all the digits of the values.
chronology_curve_lines <- function(c14, sd) {
  x <- c(c14, sd) / 1000
  six <- c_sprintf("%.6f", x)
  text <- if (identical(as.numeric(six) * 1000, c(c14, sd))) six else {
    c_sprintf("%.17g", x)
  }
  n <- length(c14)
  paste(text[seq_len(n)], text[n + seq_len(n)])
}

# A new folder for one run in the session's temporary folder; the caller
# removes it.
chronology_folder <- function(what) run_folder(what)

# Number of records a run writes: iterations k = 0, ..., iterations - 1
# that are multiples of thinning and above the burn-in.
chronology_records <- function(iterations, burn_in, thinning) {
  first <- (burn_in %/% thinning + 1) * thinning
  if (first > iterations - 1) return(0L)
  as.integer((iterations - 1 - first) %/% thinning + 1)
}

# Reads a sample file of n determinations into the parts of a fit, in the
# units users see: ages in cal BP, shifts in radiocarbon years.
chronology_read_samples <- function(path, n, ids) {
  values <- scan(path, what = double(), quiet = TRUE)
  width <- 5L * n + 2L
  if (length(values) %% width != 0L) {
    stop(sprintf("The sample file \"%s\" does not hold whole records of %d fields.",
                 path, width), call. = FALSE)
  }
  m <- matrix(values, ncol = width, byrow = TRUE)
  block <- function(b, scale = 1) {
    x <- m[, (b - 1L) * n + seq_len(n), drop = FALSE] * scale
    colnames(x) <- ids
    x
  }
  indicators <- function(b) {
    x <- block(b)
    storage.mode(x) <- "integer"
    x
  }
  list(ages = block(1L, 1000), outlier1 = indicators(2L),
       shift1 = block(3L, 1000), outlier2 = indicators(4L),
       shift2 = block(5L, 1000), accumulation_mean = m[, width - 1L],
       dispersion = m[, width])
}

# Writes a fit's samples back in the sampler's record layout: the fields
# as the sampler formats them, each followed by one space.
chronology_write_samples <- function(fit, path) {
  real <- function(x) c_sprintf("%f", x)
  fields <- cbind(
    matrix(real(fit$ages / 1000), nrow(fit$ages)),
    matrix(sprintf("%d", fit$outlier1), nrow(fit$ages)),
    matrix(real(fit$shift1 / 1000), nrow(fit$ages)),
    matrix(sprintf("%d", fit$outlier2), nrow(fit$ages)),
    matrix(real(fit$shift2 / 1000), nrow(fit$ages)),
    real(fit$accumulation_mean), real(fit$dispersion))
  fields[] <- paste0(fields, " ")
  lines <- do.call(paste0, lapply(seq_len(ncol(fields)), function(j) fields[, j]))
  write_text_file(lines, path, "the sample file")
}

# Stops for arguments that a method received but does not know.
chronology_no_dots <- function(...) {
  if (...length()) {
    names <- names(list(...))
    shown <- if (is.null(names) || all(!nzchar(names))) {
      sprintf("%d unnamed argument%s", ...length(),
              if (...length() == 1L) "" else "s")
    } else {
      chronology_and(chronology_quote(names[nzchar(names)]))
    }
    stop(sprintf("Unknown argument%s: %s.", if (...length() == 1L) "" else "s",
                 shown), call. = FALSE)
  }
  invisible()
}
