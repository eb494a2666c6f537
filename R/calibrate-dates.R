# calibrate_dates(): radiocarbon dates in, calendar age samples out, with
# print, summary and plot methods.

bundled_curves <- c(intcal20 = "IntCal20", shcal20 = "SHCal20",
                    marine20 = "Marine20")

# Prior probabilities written for the two outlier kinds; the calibration
# sampler reads but does not use them, nor the depths and thicknesses.
calibration_priors <- c(0.05, 0.001)

#' Calibrate radiocarbon dates
#'
#' Calibrates each radiocarbon date on its own against a calibration curve
#' and returns samples of its calendar age. Each date runs the calibration
#' sampler of [run_calibrate()]: a Metropolis random walk of 500000
#' iterations over the calendar age, of which 89999 are kept after a
#' burn-in, so every date has 89999 samples.
#'
#' A reservoir offset `r` with error `re` turns a date `age +- error` into
#' `age - r +- sqrt(error^2 + re^2)` before calibration; the corrected ages
#' and errors are kept in the `dates` table of the result.
#'
#' The curve file covers calendar ages -5 to 26000 BP. Corrected ages must
#' lie in that range (the sampler starts each walk at the calendar age equal
#' to the radiocarbon age) and within four standard deviations (of the date
#' and the curve combined) of the curve's radiocarbon ages somewhere in it;
#' older or younger dates cannot be calibrated on the bundled curves. A
#' warning names the dates whose calibrated ages run into 26000 cal BP,
#' where the curve file ends and their distribution is cut off.
#'
#' @param age Radiocarbon ages (years BP), or a data frame with one row per
#'   date and columns for the age (named `age` or `c14`), its error
#'   (`error` or `sd`) and optionally the lab code (`id`, `labID` or
#'   `lab_code`); case does not matter.
#' @param error One-sigma errors of the radiocarbon ages (years), one per
#'   date or one for all; `NULL` when `age` is a data frame.
#' @param curve Calibration curve: `"intcal20"` (default), `"shcal20"` or
#'   `"marine20"` (case does not matter, see [curve_file()]), or the path of
#'   a curve file written by [prepare_curve()].
#' @param reservoir,reservoir_error Reservoir offsets and their errors
#'   (radiocarbon years), one for all dates or one per date.
#' @param id Lab codes, one per date; by default the table's lab code
#'   column, the names of `age`, or `1, 2, ...`. They must be unique.
#' @param seed If given, the run starts from `set.seed(seed)`, so the
#'   samples are the same on every call with that seed, and R's random
#'   numbers are left as they were before the call; if `NULL`, the run
#'   continues the current random stream.
#' @param quiet If `TRUE` (default), the progress messages of the sampler
#'   are not shown; errors are reported either way.
#' @return An object of class `sedalith_calibration`, a list with
#'   \describe{
#'     \item{`samples`}{matrix of calendar ages (cal BP), one row per kept
#'       iteration and one column per date, named by lab code;}
#'     \item{`dates`}{data frame of `id`, `age`, `error`, `reservoir`,
#'       `reservoir_error` and the `corrected_age` and `corrected_error`
#'       that were calibrated;}
#'     \item{`curve`}{name of the curve (the file name for a curve file);}
#'     \item{`curve_table`}{data frame of the curve: calendar age `cal`
#'       (BP), radiocarbon age `c14` and `error` (years);}
#'     \item{`seed`}{the seed, or `NULL`.}
#'   }
#'   It has methods for [print()], [summary()] (medians, means and
#'   highest-density intervals) and [plot()].
#' @seealso [summary.sedalith_calibration()], [plot.sedalith_calibration()],
#'   [hdi()], [combine_dates()], [run_calibrate()] for the file interface.
#' @examples
#' cal <- calibrate_dates(c(2450, 4128), c(35, 65), id = c("A-1", "A-2"),
#'                        seed = 1)
#' cal
#' summary(cal)
#'
#' # A data frame of dates, and a marine date with a local reservoir offset.
#' dates <- data.frame(labID = "M-1", c14 = 5200, sd = 40)
#' marine <- calibrate_dates(dates, curve = "marine20", reservoir = 120,
#'                           reservoir_error = 50, seed = 2)
#' marine$dates
#' @export
calibrate_dates <- function(age, error = NULL, curve = "intcal20",
                            reservoir = 0, reservoir_error = 0, id = NULL,
                            seed = NULL, quiet = TRUE) {
  check_flag(quiet)
  seed <- check_seed(seed)
  dates <- calibration_dates(age, error, id)
  n <- nrow(dates)
  check_date_values(reservoir, "`reservoir`")
  check_date_values(reservoir_error, "`reservoir_error`")
  if (any(reservoir_error < 0)) {
    stop(sprintf("`reservoir_error` must be 0 or more, not %s.",
                 format(reservoir_error[reservoir_error < 0][1])),
         call. = FALSE)
  }
  dates$reservoir <- recycle_per_date(as.double(reservoir), n, "reservoir")
  dates$reservoir_error <- recycle_per_date(as.double(reservoir_error), n,
                                            "reservoir_error")
  check_error_limit(dates$reservoir_error, "`reservoir_error`")
  dates$corrected_age <- dates$age - dates$reservoir
  dates$corrected_error <- sqrt(dates$error^2 + dates$reservoir_error^2)

  curve <- resolve_curve(curve)
  check_calibration_range(dates, curve)

  folder <- run_folder("calibrate")
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  determinations <- file.path(folder, "determinations.txt")
  output <- file.path(folder, "calibrated.txt")
  write_text_file(c("labID age error depth thickness prior1 prior2",
                    c_sprintf("D%d %.6f %.6f %d 1 %s %s", seq_len(n),
                            dates$corrected_age, dates$corrected_error,
                            seq_len(n), number_text(calibration_priors[1]),
                            number_text(calibration_priors[2]))),
                  determinations, "the determinations file")
  with_seed(seed, run_calibrate(curve$path, determinations, output, n,
                                quiet = quiet))
  samples <- matrix(scan(output, quiet = TRUE), ncol = n, byrow = TRUE)
  samples <- round(samples * 1000, 3)
  colnames(samples) <- dates$id
  warn_curve_end(samples)

  structure(list(samples = samples, dates = dates, curve = curve$name,
                 curve_table = curve$table, seed = seed),
            class = "sedalith_calibration")
}

# The dates as a data frame of id, age and error, checked.
calibration_dates <- function(age, error, id) {
  if (is.data.frame(age)) {
    if (!is.null(error)) {
      stop(paste0("`error` must be NULL when `age` is a data frame: the ",
                  "errors are taken from its error column."), call. = FALSE)
    }
    table <- age
    age_column <- require_date_column(table, "age", "age")
    error_column <- require_date_column(table, "error", "age")
    id_column <- find_date_column(table, "id")
    age <- table[[age_column]]
    error <- table[[error_column]]
    age_what <- sprintf("column `%s` (radiocarbon ages)", age_column)
    error_what <- sprintf("column `%s` (errors)", error_column)
    if (is.null(id) && !is.null(id_column)) id <- table[[id_column]]
    rows <- "row"
  } else {
    if (is.null(error)) stop_missing_errors()
    if (is.null(id)) id <- names(age)
    age_what <- "`age`"
    error_what <- "`error`"
    rows <- "date"
  }
  age <- check_date_values(age, age_what, rows)
  if (!length(age)) {
    stop("there are no dates to calibrate: `age` is empty.", call. = FALSE)
  }
  error <- check_date_values(error, error_what, rows)
  if (length(error) != 1L && length(error) != length(age)) {
    stop(sprintf(paste0("%s must have one value per date (%d) or one for ",
                        "all, not %d."), error_what, length(age),
                 length(error)), call. = FALSE)
  }
  error <- check_positive_values(rep(error, length.out = length(age)),
                                 error_what, rows)
  check_error_limit(error, error_what, rows)
  data.frame(id = date_ids(id, length(age)), age = age, error = error,
             stringsAsFactors = FALSE)
}

# A curve by name or path: its file, name and values (years).
resolve_curve <- function(curve) {
  check_string(curve, "curve")
  key <- tolower(curve)
  if (key %in% names(bundled_curves)) {
    values <- curve_values(key, rounded = TRUE)
    names(values) <- c("cal", "c14", "error")
    return(list(path = curve_file(key), name = bundled_curves[[key]],
                table = values))
  } else if (file.exists(curve) && !dir.exists(curve)) {
    path <- curve
    name <- basename(curve)
  } else {
    stop(sprintf(paste0("`curve` must be \"intcal20\", \"shcal20\", ",
                        "\"marine20\" or the path of a curve file written by ",
                        "prepare_curve(); \"%s\" is neither a curve name nor ",
                        "an existing file."), curve), call. = FALSE)
  }
  values <- suppressWarnings(tryCatch(scan(path, quiet = TRUE),
                                      error = function(e) NULL))
  if (length(values) != 2L * curve_rows || any(!is.finite(values))) {
    stop(sprintf(paste0("curve file \"%s\" must hold %d rows of two numbers ",
                        "(radiocarbon age and error in thousands of years, ",
                        "calendar ages %d to %d BP), as prepare_curve() ",
                        "writes them."), path, curve_rows, curve_first_year,
                 curve_last_year), call. = FALSE)
  }
  values <- matrix(values, ncol = 2L, byrow = TRUE) * 1000
  list(path = path, name = name,
       table = data.frame(cal = curve_first_year:curve_last_year,
                          c14 = values[, 1], error = values[, 2]))
}

# Stops for dates that the curve cannot calibrate: outside the calendar
# range where the sampler can start, or nowhere near the curve.
check_calibration_range <- function(dates, curve) {
  age <- dates$corrected_age
  what <- ifelse(dates$reservoir != 0 | dates$reservoir_error != 0,
                 "reservoir-corrected age", "radiocarbon age")
  outside <- which(age < curve_first_year | age > curve_last_year)
  if (length(outside)) {
    j <- outside[1]
    stop(sprintf(paste0("date %s: its %s of %s years lies outside %d to %d ",
                        "years, where the sampler can start (at the calendar ",
                        "age BP equal to the radiocarbon age); it cannot be ",
                        "calibrated."),
                 dates$id[j], what[j], format(age[j]), curve_first_year,
                 curve_last_year), call. = FALSE)
  }
  c14 <- curve$table$c14
  sd <- curve$table$error
  for (j in seq_along(age)) {
    z <- abs(age[j] - c14) / sqrt(sd^2 + dates$corrected_error[j]^2)
    if (min(z) > 4) {
      stop(sprintf(paste0("date %s: its %s of %s +- %s years is more than ",
                          "four standard deviations from every radiocarbon ",
                          "age of %s, which spans %s to %s 14C BP over ",
                          "calendar ages %d to %d BP; it cannot be ",
                          "calibrated on this curve."),
                   dates$id[j], what[j], format(age[j]),
                   format(dates$corrected_error[j], digits = 4), curve$name,
                   format(round(min(c14))), format(round(max(c14))),
                   curve_first_year, curve_last_year), call. = FALSE)
    }
  }
  invisible(dates)
}

# Warns about dates whose calibrated ages run into the old end of the
# curve: their distribution is cut at 26000 cal BP.
warn_curve_end <- function(samples) {
  reach <- apply(samples, 2, function(x) hdi(x, 0.99)[["upper"]])
  cut <- which(reach >= curve_last_year - 5)
  if (length(cut)) {
    warning(sprintf(paste0("the calibrated ages of %s reach the old end of ",
                           "the curve at %d cal BP, where their distribution ",
                           "is cut off: older ages are not represented."),
                    paste0("date ", colnames(samples)[cut], collapse = ", "),
                    curve_last_year), call. = FALSE)
  }
  invisible(cut)
}

# Years as text, whole or to one decimal, the same whatever the session's
# options(OutDec), options(scipen) and LC_NUMERIC.
format_years <- function(x) {
  ifelse(x == round(x), c_sprintf("%.0f", x), c_sprintf("%.1f", x))
}

check_probabilities <- function(prob, arg = "prob") {
  if (!is.numeric(prob) || !length(prob) || anyNA(prob) ||
      any(prob <= 0 | prob >= 1)) {
    stop(sprintf("`%s` must be probabilities strictly between 0 and 1.", arg),
         call. = FALSE)
  }
  invisible(prob)
}
