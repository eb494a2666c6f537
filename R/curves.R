# Calibration curves: the converter from a published three-column curve to
# the annual 26006-row file that the compiled core reads, and the bundled
# curves, their annual values computed once per process and kept in memory,
# their files prepared once per session.

# Calendar years of the core's curve rows; rows before 0 BP repeat 0 BP.
curve_first_year <- -5L
curve_last_year <- 26000L
curve_rows <- curve_last_year - curve_first_year + 1L

# Annual values of the bundled curves computed in this process, by name and
# "exact" or "rounded".
curve_value_cache <- new.env(parent = emptyenv())

# Paths of the bundled curve files prepared in this session, by name, with
# the size each was written with.
curve_cache <- new.env(parent = emptyenv())

#' Prepare a calibration curve file for the samplers
#'
#' Turns a calibration curve in the published three-column layout
#' (calendar age BP, radiocarbon age and its one-sigma error, all in years,
#' on any grid and in any order) into the file that the samplers read: one
#' row per calendar year from -5 to 26000 BP (26006 rows), radiocarbon age
#' and error in thousands of years, each written with six decimals. The
#' values are linearly interpolated from the curve's grid; the years -5 to
#' -1 BP take the values at 0 BP. The file is written under a temporary
#' name in the same folder and then renamed, so that it appears whole or
#' not at all. A file written over keeps its permissions; a symbolic link
#' is kept and its target written; a FIFO or a device is written in place
#' (a run that fails may leave part of its output there). A read-only file
#' is refused, and so is `file` where it is the curve file read, under
#' whatever name.
#'
#' @param curve A data frame or numeric matrix whose first three columns
#'   are calendar age BP, radiocarbon age and error (years), or the path of
#'   a text file with these three columns, separated by white space or
#'   commas (lines starting with \code{#} are skipped; further columns are
#'   ignored).
#' @param file Path of the curve file to write.
#' @return \code{file}, invisibly.
#' @seealso \code{\link{curve_file}} for the bundled curves,
#'   \code{\link{run_calibrate}}.
#' @examples
#' path <- system.file("extdata", "intcal20.14C", package = "sedalith")
#' out <- prepare_curve(path)
#' head(read.table(out))
#'
#' # A curve of any grid, here a made-up linear one on a 100-year grid.
#' toy <- data.frame(cal = seq(0, 30000, by = 100))
#' toy$c14 <- 0.9 * toy$cal
#' toy$error <- 20
#' read.table(prepare_curve(toy), nrows = 8)
#' @export
prepare_curve <- function(curve, file = tempfile(fileext = ".txt")) {
  check_output_file(file)
  if (is.character(curve) && length(curve) == 1L && !is.na(curve)) {
    check_distinct_files(c(file = file), c(curve = curve))
  }
  what <- if (is.character(curve)) sprintf("curve file \"%s\"", curve[1]) else "`curve`"
  curve <- read_curve_columns(curve)
  check_curve_columns(curve, what)
  write_text_file_atomic(curve_file_lines(curve_annual(curve)), file,
                         "the curve file")
  invisible(file)
}

# The annual curve of checked columns: calendar years -5 to 26000 BP,
# radiocarbon age and error (years) linearly interpolated from the curve's
# grid, the years before 0 BP taking the values at 0 BP.
curve_annual <- function(curve) {
  curve <- curve[order(curve$cal), , drop = FALSE]
  at <- curve_at_years(curve, 0:curve_last_year)
  before <- rep(1L, -curve_first_year)
  data.frame(cal = curve_first_year:curve_last_year,
             c14 = c(at$c14[before], at$c14),
             error = c(at$sd[before], at$sd))
}

# The radiocarbon ages `c14` and errors `sd` of a curve's sorted columns
# (cal, c14, error) at calendar years `years`, linearly interpolated.
curve_at_years <- function(columns, years) {
  list(c14 = stats::approx(columns$cal, columns$c14, xout = years)$y,
       sd = stats::approx(columns$cal, columns$error, xout = years)$y)
}

# The lines of the samplers' curve file: thousands of years, six decimals.
curve_file_lines <- function(annual) {
  c_sprintf("%.6f %.6f", years_to_kyr(annual$c14), years_to_kyr(annual$error))
}

# The first three columns of a curve given as a path, data frame or matrix,
# as a data frame of cal, c14 and error.
read_curve_columns <- function(curve) {
  if (is.character(curve)) {
    check_input_file(curve, "curve")
    # Curves are also published as comma-separated values.
    lines <- readLines(curve, warn = FALSE)
    data_lines <- lines[!grepl("^\\s*(#|$)", lines)]
    sep <- if (length(data_lines) && grepl(",", data_lines[1])) "," else ""
    curve <- tryCatch(
      utils::read.table(text = data_lines, header = FALSE, sep = sep,
                        colClasses = "character", fill = TRUE,
                        strip.white = TRUE),
      error = function(e) {
        stop(sprintf("curve file \"%s\" could not be read as a table: %s",
                     curve, conditionMessage(e)), call. = FALSE)
      })
    curve[] <- lapply(curve, function(column) {
      suppressWarnings(as.numeric(column))
    })
  }
  if (is.matrix(curve)) curve <- as.data.frame(curve)
  if (!is.data.frame(curve)) {
    stop("`curve` must be a data frame, a numeric matrix or the path of a ",
         "curve file.", call. = FALSE)
  }
  if (ncol(curve) < 3L) {
    stop(sprintf(paste0("`curve` needs three columns (calendar age BP, ",
                        "radiocarbon age, error), but has %d."), ncol(curve)),
         call. = FALSE)
  }
  curve <- curve[1:3]
  names(curve) <- c("cal", "c14", "error")
  curve
}

check_curve_columns <- function(curve, what, cover = TRUE) {
  labels <- c(cal = "calendar age", c14 = "radiocarbon age", error = "error")
  articles <- c(cal = "a", c14 = "a", error = "an")
  for (column in names(labels)) {
    values <- curve[[column]]
    if (!is.numeric(values)) {
      stop(sprintf("%s: the %s column must be numeric.", what,
                   labels[[column]]), call. = FALSE)
    }
    bad <- which(!is.finite(values))
    if (length(bad)) {
      stop(sprintf("%s: row %d has %s %s that is missing or not a finite number.",
                   what, bad[1], articles[[column]], labels[[column]]),
           call. = FALSE)
    }
  }
  if (nrow(curve) < 2L) {
    stop(sprintf("%s must have at least two rows.", what), call. = FALSE)
  }
  negative <- which(curve$error < 0)
  if (length(negative)) {
    stop(sprintf("%s: row %d has a negative error (%s).", what, negative[1],
                 format(curve$error[negative[1]])), call. = FALSE)
  }
  repeated <- which(duplicated(curve$cal))
  if (length(repeated)) {
    stop(sprintf("%s: calendar age %s BP appears more than once (row %d).",
                 what, format(curve$cal[repeated[1]]), repeated[1]),
         call. = FALSE)
  }
  range <- range(curve$cal)
  if (cover && (range[1] > 0 || range[2] < curve_last_year)) {
    stop(sprintf(paste0("%s covers calendar ages %s to %s BP; a calibration ",
                        "curve must cover 0 to %d BP."),
                 what, format(range[1]), format(range[2]), curve_last_year),
         call. = FALSE)
  }
  invisible(curve)
}

#' Bundled calibration curves
#'
#' `curve_file()` gives the path of the samplers' curve file (see
#' [prepare_curve()]) for one of the bundled calibration curves: IntCal20
#' for the Northern Hemisphere (Reimer et al. 2020), SHCal20 for the
#' Southern Hemisphere (Hogg et al. 2020) and Marine20 for marine samples
#' (Heaton et al. 2020). The file is prepared in the session's temporary
#' folder the first time a curve is asked for, and reused afterwards. It is
#' written under a temporary name of its own and renamed into place, so
#' processes that share the temporary folder (forked workers) never read a
#' part of it.
#'
#' `curve_values()` gives the same annual curve as values in memory,
#' computed once per process: no file is written.
#'
#' [fit_chronology()], [fit_chronologies()] and [calibrate_dates()] take
#' these curves by name over their whole published range, to 55000 cal BP,
#' and also the post-bomb curves of Hua et al. (2022) by zone: `"nh1"`,
#' `"nh2"` and `"nh3"` joined at 0 BP (1950) to IntCal20, `"sh1-2"` and
#' `"sh3"` joined to SHCal20, each from the youngest whole year its data
#' cover (-69 cal BP, 2019 CE). The files and the routines of
#' [run_calibrate()] and [run_sedalith()] cover -5 to 26000 BP only.
#'
#' @param name Name of the curve: `"intcal20"`, `"shcal20"` or
#'   `"marine20"`.
#' @param rounded If `FALSE`, the values as interpolated from the bundled
#'   curve's grid (as [prepare_curve()] computes them); if `TRUE`, the
#'   values as the curve file holds them, to the year thousandths, which are
#'   the values the samplers read.
#' @return `curve_file()`: the path of the prepared curve file.
#'   `curve_values()`: a data frame of 26006 rows, one per calendar year
#'   from -5 to 26000 BP, with the columns `cal` (calendar age BP, an
#'   integer), `c14` (radiocarbon age) and `error` (its one-sigma error),
#'   both in years.
#' @references
#' Reimer, P. J. et al. (2020). The IntCal20 Northern Hemisphere radiocarbon
#' age calibration curve (0-55 cal kBP). Radiocarbon 62(4).
#'
#' Hogg, A. G. et al. (2020). SHCal20 Southern Hemisphere calibration,
#' 0-55,000 years cal BP. Radiocarbon 62(4).
#'
#' Heaton, T. J. et al. (2020). Marine20 - the marine radiocarbon age
#' calibration curve (0-55,000 cal BP). Radiocarbon 62(4).
#'
#' Hua, Q. et al. (2022). Atmospheric radiocarbon for the period 1950-2019.
#' Radiocarbon 64(4), 723-745.
#' @seealso [prepare_curve()], [run_calibrate()]
#' @examples
#' path <- curve_file("intcal20")
#' length(readLines(path))
#'
#' curve <- curve_values("intcal20")
#' curve[curve$cal == 5000, ]
#' @export
curve_file <- function(name = c("intcal20", "shcal20", "marine20")) {
  name <- match.arg(name)
  known <- curve_cache[[name]]
  # The path is only ever renamed into place whole; its size guards against
  # a file that has gone or been changed since.
  if (!is.null(known) && identical(file.size(known$path), known$size)) {
    return(known$path)
  }
  path <- file.path(session_temp_folder(), sprintf("sedalith-%s_26k.txt", name))
  write_text_file_atomic(curve_file_lines(curve_values(name)), path,
                         sprintf("the %s curve file", name))
  curve_cache[[name]] <- list(path = path, size = file.size(path))
  path
}

#' @rdname curve_file
#' @export
curve_values <- function(name = c("intcal20", "shcal20", "marine20"),
                         rounded = FALSE) {
  name <- match.arg(name)
  check_flag(rounded)
  key <- paste(name, if (rounded) "rounded" else "exact")
  values <- curve_value_cache[[key]]
  if (is.null(values)) {
    if (rounded) {
      values <- curve_values(name)
      # What the curve file holds, read back as the samplers read it.
      values$c14 <- curve_rounded(values$c14)
      values$error <- curve_rounded(values$error)
    } else {
      source <- system.file("extdata", paste0(name, ".14C"),
                            package = "sedalith", mustWork = TRUE)
      columns <- read_curve_columns(source)
      check_curve_columns(columns, sprintf("curve file \"%s\"", source))
      values <- curve_annual(columns)
    }
    curve_value_cache[[key]] <- values
  }
  values
}
