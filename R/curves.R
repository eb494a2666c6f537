# Calibration curves: the converter from a published three-column curve to
# the annual 26006-row file that the compiled core reads, and the bundled
# curves, prepared once per session.

# Calendar years of the core's curve rows; rows before 0 BP repeat 0 BP.
curve_first_year <- -5L
curve_last_year <- 26000L
curve_rows <- curve_last_year - curve_first_year + 1L

# Paths of the bundled curves prepared in this session, by name.
curve_cache <- new.env(parent = emptyenv())

#' Prepare a calibration curve file for the samplers
#'
#' Turns a calibration curve in the published three-column layout
#' (calendar age BP, radiocarbon age and its one-sigma error, all in years,
#' on any grid and in any order) into the file that the samplers read: one
#' row per calendar year from -5 to 26000 BP (26006 rows), radiocarbon age
#' and error in thousands of years, each written with six decimals. The
#' values are linearly interpolated from the curve's grid; the years -5 to
#' -1 BP take the values at 0 BP.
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
  what <- if (is.character(curve)) sprintf("curve file \"%s\"", curve[1]) else "`curve`"
  curve <- read_curve_columns(curve)
  check_curve_columns(curve, what)
  curve <- curve[order(curve$cal), , drop = FALSE]

  years <- 0:curve_last_year
  radiocarbon <- stats::approx(curve$cal, curve$c14, xout = years)$y
  error <- stats::approx(curve$cal, curve$error, xout = years)$y
  before <- rep(1L, -curve_first_year)
  radiocarbon <- c(radiocarbon[before], radiocarbon) / 1000
  error <- c(error[before], error) / 1000

  lines <- sprintf("%.6f %.6f", radiocarbon, error)
  con <- file(file, open = "wb")
  on.exit(close(con))
  writeLines(lines, con, sep = "\n", useBytes = TRUE)
  invisible(file)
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

check_curve_columns <- function(curve, what) {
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
  if (range[1] > 0 || range[2] < curve_last_year) {
    stop(sprintf(paste0("%s covers calendar ages %s to %s BP; a calibration ",
                        "curve must cover 0 to %d BP."),
                 what, format(range[1]), format(range[2]), curve_last_year),
         call. = FALSE)
  }
  invisible(curve)
}

#' Bundled calibration curves
#'
#' The path of the samplers' curve file (see \code{\link{prepare_curve}})
#' for one of the bundled calibration curves: IntCal20 for the Northern
#' Hemisphere (Reimer et al. 2020), SHCal20 for the Southern Hemisphere
#' (Hogg et al. 2020) and Marine20 for marine samples (Heaton et al. 2020).
#' The file is prepared in the session's temporary folder the first time a
#' curve is asked for, and reused afterwards.
#'
#' @param name Name of the curve: \code{"intcal20"}, \code{"shcal20"} or
#'   \code{"marine20"}.
#' @return The path of the prepared curve file.
#' @references
#' Reimer, P. J. et al. (2020). The IntCal20 Northern Hemisphere radiocarbon
#' age calibration curve (0-55 cal kBP). Radiocarbon 62(4).
#'
#' Hogg, A. G. et al. (2020). SHCal20 Southern Hemisphere calibration,
#' 0-55,000 years cal BP. Radiocarbon 62(4).
#'
#' Heaton, T. J. et al. (2020). Marine20 - the marine radiocarbon age
#' calibration curve (0-55,000 cal BP). Radiocarbon 62(4).
#' @seealso \code{\link{prepare_curve}}, \code{\link{run_calibrate}}
#' @examples
#' path <- curve_file("intcal20")
#' length(readLines(path))
#' @export
curve_file <- function(name = c("intcal20", "shcal20", "marine20")) {
  name <- match.arg(name)
  path <- curve_cache[[name]]
  if (is.null(path) || !file.exists(path)) {
    source <- system.file("extdata", paste0(name, ".14C"), package = "sedalith",
                          mustWork = TRUE)
    path <- file.path(tempdir(), sprintf("sedalith-%s_26k.txt", name))
    prepare_curve(source, path)
    curve_cache[[name]] <- path
  }
  path
}
