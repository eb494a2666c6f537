# calibrate_dates(): radiocarbon dates in, calendar age samples out, with
# print, summary and plot methods.

# Prior probabilities written for the two outlier kinds; the calibration
# sampler reads but does not use them, nor the depths and thicknesses.
calibration_priors <- c(0.05, 0.001)

#' Calibrate radiocarbon dates
#'
#' Calibrates each date on its own and returns samples of its calendar
#' age, 89999 per date. The dates may be of every kind that
#' [fit_chronology()] takes: radiocarbon ages on any bundled curve
#' (including the post-bomb zones) or on a curve of your own, fractions
#' modern, calendar ages, and dates with reservoir offsets.
#'
#' A reservoir offset `r` with error `re` turns a date `age +- error` into
#' `age - r +- sqrt(error^2 + re^2)` before calibration; the corrected ages
#' and errors are kept in the `dates` table of the result.
#'
#' Two methods give the samples. A radiocarbon date on the call's curve
#' whose calibrated density lies within -5 to 26000 cal BP runs the
#' calibration sampler of [run_calibrate()] (a Metropolis random walk of
#' 500000 iterations over the calendar age, of which 89999 are kept after a
#' burn-in), as in earlier versions, so its samples for a given seed are
#' unchanged. Every other date (older dates reaching beyond 26000 cal BP,
#' post-bomb dates, dates on a per-date or user curve) is drawn from its
#' exact calibrated density on the annual grid of its curve's whole range:
#' per calendar year, the normal density of the radiocarbon age given the
#' curve's radiocarbon age there, the errors of date and curve combined in
#' quadrature, normalised; each draw is spread evenly over its year. On a
#' post-bomb curve (or a curve of your own that starts before -5 BP) the
#' part before 1950 (0 BP) is read linearly between its points (the
#' published points of a post-bomb zone) on a grid of a thousandth of a
#' year, since the radiocarbon age there changes by up to thousands of
#' years within one calendar year. A calendar date is drawn from its
#' normal density. The `method` column of
#' `dates` says which (`"sampler"`, `"grid"` or `"normal"`). Both use R's
#' random numbers, so `seed` fixes all the samples.
#'
#' The bundled curves run to 55000 cal BP, the post-bomb zones from about
#' -69 cal BP (2019 CE). A date more than 5 standard deviations (of the
#' date and the curve combined) from every radiocarbon age of its curve
#' is refused, naming it and the curve's range; so is a negative
#' radiocarbon age on a curve that ends at 1950. A warning names the dates
#' whose calibrated ages run into the old end of their curve, where their
#' distribution is cut off.
#'
#' @param age Radiocarbon ages (years BP), or a data frame with one row per
#'   date and the columns of a table of dates of [fit_chronology()] (names
#'   matched in any case): the age (`age` or `c14`) and its error (`error`
#'   or `sd`), or a fraction modern (`f14c` with `f14c_error`, or `pmc`
#'   with `pmc_error`); optionally the lab code (`id`, `labID` or
#'   `lab_code`), the curve of each date (`curve`, or rbacon-style curve
#'   codes `cc`) and reservoir offsets (`reservoir` and `reservoir_error`,
#'   or `delta_r` and `delta_r_error`). Columns whose names suggest a
#'   meaning but that are not read are named in a message.
#' @param error One-sigma errors of the radiocarbon ages (years), one per
#'   date or one for all; `NULL` when `age` is a data frame.
#' @param curve Calibration curve of the dates without a curve of their
#'   own: `"intcal20"` (default), `"shcal20"`, `"marine20"`, a post-bomb
#'   zone (`"nh1"`, `"nh2"`, `"nh3"`, `"sh1-2"`, `"sh3"`; case does not
#'   matter, see [curve_file()]), the name of one of `curves`, or the path
#'   of a curve file written by [prepare_curve()].
#' @param curves Curves of your own, a named list of tables of calendar
#'   age BP, radiocarbon age and error (years, any grid and order), such
#'   as `list(lake = data.frame(cal, c14, error))`, read by the names of
#'   their columns, never their order: `cal` (or `cal_bp`, `calbp`,
#'   `cal_age`), `c14` (or `c14_age`, `age`) and `error` (or `sd`,
#'   `sigma`), in any case; or the path of a file, read by the names of a
#'   header line, else as published curves are laid out (calendar age BP,
#'   radiocarbon age and error in its first three columns). Every value
#'   must be a finite number, every error positive, and no calendar age
#'   given twice. `curve`
#'   and a table's `curve` column may name them.
#' @param reservoir,reservoir_error Reservoir offsets and their errors
#'   (radiocarbon years), one for all dates or one per date.
#' @param id Lab codes, one per date; by default the table's lab code
#'   column, the names of `age`, or `1, 2, ...`. They must be unique.
#' @param seed If given, the run starts from `set.seed(seed)`, so the
#'   samples are the same on every call with that seed, and R's random
#'   numbers are left as they were before the call; if `NULL`, the run
#'   continues the current random stream.
#' @param quiet If `FALSE`, the progress of the calibration is shown, a
#'   step per date (the dates of the calibration sampler make one step),
#'   through the package `progressr` as for [fit_chronology()]; if `TRUE`
#'   (default), only the user's own progress handlers (such as
#'   [progressr::with_progress()]) show it. Errors are reported either way.
#' @return An object of class `sedalith_calibration`, a list with
#'   \describe{
#'     \item{`samples`}{matrix of calendar ages (cal BP), one row per kept
#'       iteration and one column per date, named by lab code;}
#'     \item{`dates`}{data frame of `id`, `age`, `error` (radiocarbon
#'       years; `f14c` too for dates given as fractions modern), `reservoir`,
#'       `reservoir_error`, the `corrected_age` and `corrected_error`
#'       that were calibrated, the `curve` of each date (its name, or
#'       `"calendar"`) and the `method` that calibrated it;}
#'     \item{`curve`}{name of the call's curve (the file name for a curve
#'       file);}
#'     \item{`curve_table`}{data frame of the call's curve over its whole
#'       range: calendar age `cal` (BP), radiocarbon age `c14` and `error`
#'       (years), one row per calendar year (for a post-bomb curve, its
#'       published points before 0 BP); and, for dates on other curves,
#'       `curve_tables`, a list of
#'       such tables by curve name;}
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
#'
#' # Every kind of date: a calendar age, a post-bomb date, a marine date
#' # with a delta-R and a date older than 26 cal kBP.
#' kinds <- data.frame(id = c("T", "B", "M", "O"),
#'                     age = c(-40, -900, 5200, 23500),
#'                     error = c(5, 20, 40, 150),
#'                     curve = c("calendar", "nh1", "marine20", "intcal20"),
#'                     delta_r = c(0, 0, 150, 0),
#'                     delta_r_error = c(0, 0, 50, 0))
#' summary(calibrate_dates(kinds, seed = 3))
#' @export
calibrate_dates <- function(age, error = NULL, curve = "intcal20",
                            reservoir = 0, reservoir_error = 0, id = NULL,
                            seed = NULL, quiet = TRUE, curves = NULL) {
  check_flag(quiet)
  seed <- check_seed(seed)
  curves <- curve_user_list(curves)
  curve <- curve_resolve(curve, curves)
  dates <- calibration_dates(age, error, id, curve, curves)
  of <- if (is.data.frame(age)) "age" else NULL
  dates <- calibration_reservoirs(dates, reservoir, reservoir_error)
  key <- if (is.null(dates$curve)) rep("", nrow(dates)) else dates$curve
  # A date on the call's own curve is a date of the call's curve.
  if (!is.null(curve$key)) key[key == curve$key] <- ""
  dates <- calibration_corrected(dates, key, curve, curves, of)
  on <- lapply(key, curve_of_key, curve = curve, curves = curves)
  classic <- calibration_by_sampler(dates, key, curve, on)
  dates$curve <- vapply(seq_len(nrow(dates)), function(j) {
    if (key[j] == "calendar") "calendar" else on[[j]]$name
  }, character(1))
  dates$method <- ifelse(classic, "sampler", ifelse(key == "calendar",
                                                    "normal", "grid"))
  samples <- calibration_samples(dates, key, on, classic, curve, seed, quiet)
  calibration_result(samples, dates, key, on, classic, curve, seed)
}

# The dates with their reservoir offsets and errors: the table's columns,
# or `reservoir` and `reservoir_error`, one for all or one per date.
calibration_reservoirs <- function(dates, reservoir, reservoir_error) {
  n <- nrow(dates)
  check_date_values(reservoir, "`reservoir`")
  check_date_values(reservoir_error, "`reservoir_error`")
  if (any(reservoir_error < 0)) {
    stop(sprintf("`reservoir_error` must be 0 or more, not %s.",
                 format(reservoir_error[reservoir_error < 0][1])),
         call. = FALSE)
  }
  given <- !identical(as.double(reservoir), 0) ||
    !identical(as.double(reservoir_error), 0)
  if (!is.null(dates$reservoir) && given) {
    stop(paste0("The table of dates has a column of reservoir offsets; give ",
                "them there or in `reservoir` and `reservoir_error`, not both."),
         call. = FALSE)
  }
  if (is.null(dates$reservoir)) {
    dates$reservoir <- recycle_per_date(as.double(reservoir), n, "reservoir")
    dates$reservoir_error <- recycle_per_date(as.double(reservoir_error), n,
                                              "reservoir_error")
  }
  check_error_limit(dates$reservoir_error, "`reservoir_error`")
  dates
}

# The dates with the ages and errors calibrated, the reservoir offsets
# taken off; each date checked against the kind of its curve (`key`).
calibration_corrected <- function(dates, key, curve, curves, of) {
  stop_rows(
    which(key == "calendar" & (dates$reservoir != 0 | dates$reservoir_error != 0)),
    "a calendar date takes no reservoir offset", "reservoir", dates$id,
    dates$reservoir, of)
  dates$corrected_age <- dates$age - dates$reservoir
  dates$corrected_error <- sqrt(dates$error^2 + dates$reservoir_error^2)
  checked <- dates
  checked$curve <- key
  chronology_check_kinds(checked, curve, "age", curves, of)
  dates
}

# Which dates the classic calibration sampler takes. It takes the dates on
# the call's curve where it can: on its annual rows from -5 to 26000 BP,
# so for the dates whose calibrated density lies inside them, which keeps
# the samples of earlier versions for a given seed. The others (calendar
# dates, post-bomb dates, dates reaching beyond 26000 cal BP, dates on a
# curve of their own) are drawn from their exact density on the annual
# grid of their curve's whole range, which needs no sampler and has no
# Monte Carlo error beyond that of the draws. `on` is each date's curve.
calibration_by_sampler <- function(dates, key, curve, on) {
  classic_curve <- is.null(curve$key) && !is.null(curve$file) ||
    (!is.null(curve$key) && !(curve$key %in% names(curve_postbomb_base)))
  vapply(seq_len(nrow(dates)), function(j) {
    if (!classic_curve || key[j] != "") return(FALSE)
    age <- dates$corrected_age[j]
    if (age < curve_first_year || age > curve_last_year) return(FALSE)
    grid <- curve_grid_density(age, dates$corrected_error[j], on[[j]])
    log_density <- log(grid$density)
    inside <- grid$cal[log_density >= max(log_density) - 30]
    all(inside <= curve_last_year)
  }, logical(1))
}

# The samples, a calibration_kept x dates matrix in cal BP, rounded to
# 3 decimals: the dates of the sampler (`classic`) run together, each
# other date drawn from its normal (calendar) or grid density; from
# `seed`, with the progress shown unless `quiet`. Warns of the dates
# whose samples reach the old end of their curve.
calibration_samples <- function(dates, key, on, classic, curve, seed, quiet) {
  n <- nrow(dates)
  # The bundled curve's file is prepared (once a session) before the
  # run's own folder is made.
  path <- if (any(classic)) curve_classic_path(curve, NULL)
  folder <- run_folder("calibrate")
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  samples <- matrix(NA_real_, calibration_kept, n)
  # Progress: a step for the dates of the sampler, run together, and one
  # for each other date.
  draw <- function() {
    progress <- run_progressor(any(classic) + sum(!classic))
    done <- 0L
    step <- function(dates) {
      done <<- done + dates
      keep_random_numbers(progress_step(
        progress, sprintf("calibrate_dates(): %d of %d dates", done, n)))
    }
    if (any(classic)) {
      samples[, classic] <<- calibration_classic(dates[classic, , drop = FALSE],
                                                 path, folder, quiet = TRUE)
      step(sum(classic))
    }
    for (j in which(!classic)) {
      samples[, j] <<- if (key[j] == "calendar") {
        stats::rnorm(calibration_kept, dates$corrected_age[j],
                     dates$corrected_error[j])
      } else {
        curve_grid_draws(dates$corrected_age[j], dates$corrected_error[j],
                         on[[j]], calibration_kept)
      }
      step(1L)
    }
  }
  with_seed(seed, if (quiet) draw() else with_run_progress(draw(), quiet))
  samples <- round(samples, 3)
  colnames(samples) <- dates$id
  warn_curve_end(samples[, !classic & key != "calendar", drop = FALSE],
                 vapply(on[!classic & key != "calendar"], curve_last, 0))
  warn_curve_end(samples[, classic, drop = FALSE],
                 rep(curve_last_year, sum(classic)))
  samples
}

# The sedalith_calibration object: the samples and dates with the call's
# curve, and the curves of the dates on other curves, for the figures.
calibration_result <- function(samples, dates, key, on, classic, curve, seed) {
  table <- curve_points_table(curve)
  out <- list(samples = samples, dates = dates, curve = curve$name,
              curve_table = table, seed = seed)
  others <- unique(dates$curve[key != "" & key != "calendar"])
  if (length(others)) {
    out$curve_tables <- lapply(others, function(name) {
      c <- on[[match(name, dates$curve)]]
      curve_points_table(c)
    })
    names(out$curve_tables) <- others
  }
  structure(out, class = "sedalith_calibration")
}

# The samples the calibration sampler keeps of each date.
calibration_kept <- 89999L

# The classic calibration sampler on the dates (corrected ages and errors)
# and the curve file at `path`: a samples x dates matrix in cal BP.
calibration_classic <- function(dates, path, folder, quiet) {
  n <- nrow(dates)
  determinations <- file.path(folder, "determinations.txt")
  output <- file.path(folder, "calibrated.txt")
  lines <- c("labID age error depth thickness prior1 prior2",
             c_sprintf("D%d %.6f %.6f %d 1 %s %s", seq_len(n),
                       dates$corrected_age, dates$corrected_error,
                       seq_len(n), number_text(calibration_priors[1]),
                       number_text(calibration_priors[2])))
  write_text_file_atomic(lines, determinations, "the determinations file")
  run_calibrate(path, determinations, output, n, quiet = quiet)
  kyr_to_years(matrix(scan(output, quiet = TRUE), ncol = n, byrow = TRUE))
}

# The dates as a data frame of id, age and error (and where a table gives
# them, f14c, curve, reservoir and reservoir_error), checked.
calibration_dates <- function(age, error, id, curve, curves) {
  id <- date_input_ids(age, error, id)
  if (is.data.frame(age)) {
    table <- date_table_layout(age, "age")
    if (!nrow(table)) {
      stop("there are no dates to calibrate: `age` is empty.", call. = FALSE)
    }
    used <- c("id", "age", "error", "curve", "cc", "reservoir",
              "reservoir_error", "f14c", "f14c_error", "pmc", "pmc_error")
    columns <- date_table_columns(table, c("age", "error"), used, arg = "age")
    ids <- if (!is.null(id)) date_ids(id, nrow(table)) else
      if (is.na(columns[["id"]])) as.character(seq_len(nrow(table))) else
        date_table_ids(table, columns[["id"]], "age")
    radiocarbon <- date_table_radiocarbon(table, columns, ids, "age")
    dates <- data.frame(id = ids, age = radiocarbon$age,
                        error = radiocarbon$error, stringsAsFactors = FALSE)
    if (!is.null(radiocarbon$f14c)) dates$f14c <- radiocarbon$f14c
    date_table_check_errors(dates, if (is.na(columns[["error"]])) "error" else
      columns[["error"]], ids, "age")
    return(chronology_date_kinds(dates, table, columns, curve, ids, curves,
                                 "age"))
  }
  values <- date_values(age, error,
                        "there are no dates to calibrate: `age` is empty.",
                        one_for_all = TRUE)
  check_error_limit(values$error, "`error`", "date")
  data.frame(id = date_ids(id, length(values$age)), age = values$age,
             error = values$error, stringsAsFactors = FALSE)
}

# Warns about dates whose calibrated ages run into the old end of their
# curve (`last`, cal BP, per date): their distribution is cut there.
warn_curve_end <- function(samples, last) {
  if (!ncol(samples)) return(invisible(integer()))
  reach <- apply(samples, 2, function(x) hdi(x, 0.99)[["upper"]])
  cut <- which(reach >= last - 5)
  if (length(cut)) {
    warning(sprintf(paste0("the calibrated ages of %s reach the old end of ",
                           "the curve at %s cal BP, where their distribution ",
                           "is cut off: older ages are not represented."),
                    paste0("date ", colnames(samples)[cut], collapse = ", "),
                    paste(unique(last[cut]), collapse = " and ")),
            call. = FALSE)
  }
  invisible(cut)
}
