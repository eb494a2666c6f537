# What fit_chronology() and its predict() method share: the curve by name
# or file, a seed that leaves the session's random numbers as they were,
# a temporary folder per call, and the sample file in both directions.

chronology_curve_names <- c(intcal20 = "IntCal20", shcal20 = "SHCal20",
                            marine20 = "Marine20")

# The curve as the name shown to users, the prepared file and its values
# (radiocarbon age and error in years, one per calendar year from -5 BP).
chronology_curve <- function(curve) {
  hint <- paste0("`curve` must be the name of a bundled curve (\"intcal20\", ",
                 "\"shcal20\" or \"marine20\") or the path of a curve file ",
                 "written by prepare_curve()")
  if (!is.character(curve) || length(curve) != 1L || is.na(curve) ||
      !nzchar(curve)) {
    stop(hint, ".", call. = FALSE)
  }
  key <- tolower(curve)
  if (key %in% names(chronology_curve_names)) {
    name <- chronology_curve_names[[key]]
    file <- curve_file(key)
  } else {
    if (!file.exists(curve) || dir.exists(curve)) {
      stop(sprintf("%s; \"%s\" is neither.", hint, curve), call. = FALSE)
    }
    name <- basename(curve)
    file <- normalizePath(curve)
  }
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
  list(name = name, file = file, c14 = values[, 1], sd = values[, 2])
}

# A new folder in the session's temporary folder; the caller removes it.
chronology_folder <- function(what) {
  folder <- tempfile(paste0("sedalith-", what, "-"))
  if (!dir.create(folder)) {
    stop(sprintf("Could not create the temporary folder \"%s\".", folder),
         call. = FALSE)
  }
  folder
}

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
  real <- function(x) sprintf("%f", x)
  fields <- cbind(
    matrix(real(fit$ages / 1000), nrow(fit$ages)),
    matrix(sprintf("%d", fit$outlier1), nrow(fit$ages)),
    matrix(real(fit$shift1 / 1000), nrow(fit$ages)),
    matrix(sprintf("%d", fit$outlier2), nrow(fit$ages)),
    matrix(real(fit$shift2 / 1000), nrow(fit$ages)),
    real(fit$accumulation_mean), real(fit$dispersion))
  fields[] <- paste0(fields, " ")
  lines <- do.call(paste0, lapply(seq_len(ncol(fields)), function(j) fields[, j]))
  con <- file(path, open = "wb")
  on.exit(close(con))
  writeLines(lines, con, sep = "\n", useBytes = TRUE)
  invisible(path)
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
