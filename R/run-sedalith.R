#' Fit a chronology to the determinations of a core, from files
#'
#' Runs the chronology sampler on all determinations of a core at once: a
#' Metropolis-Hastings sampler over the calendar ages of the dated depths
#' (kept in depth order), a two-kind outlier model per determination, and
#' the accumulation mean and dispersion of a Poisson-gamma (Tweedie, power
#' 1.2) model of the age difference between consecutive dated depths.
#'
#' Iteration `k` (counted from 0) writes the state it starts from as one
#' line of `sample_file` when `k` is a multiple of `thinning` and greater
#' than `burn_in`. A line holds, each field followed by one space, the `n`
#' calendar ages (thousands of years BP), the `n` outlier indicators of
#' kind 1, their `n` shifts (thousands of radiocarbon years), the `n`
#' indicators and `n` shifts of kind 2, then the accumulation mean
#' (thousands of years per metre) and dispersion.
#'
#' The records are written under a temporary name in the folder of
#' `sample_file`, which is renamed to it when the run has finished: if the
#' run fails or is interrupted, `sample_file` is left as it was.
#' A file written over keeps its permissions; a symbolic link is kept and
#' its target written; a FIFO or a device is written in place (a run that
#' fails may leave part of its output there). A read-only file is refused,
#' and so is an output that is one of the input files or another output,
#' under whatever name (`./`, a link).
#'
#' @inheritParams run_calibrate
#' @param determinations_file Path of a determinations file (see
#'   [run_calibrate()]), rows in order of strictly increasing depth, at
#'   least two of them. Radiocarbon ages must lie between 0 and 26000 years
#'   (they are the starting calendar ages), errors must be positive and the
#'   outlier prior probabilities strictly between 0 and 1.
#' @param sample_file Path of the sample file to write.
#' @param n Number of determinations to read, at least 2.
#' @param iterations Number of iterations to run (0 or more).
#' @param burn_in Lines are written only for iterations numbered above
#'   this; -1 keeps the starting state.
#' @param report_interval A progress line every this many iterations (at
#'   least 1); the run time is estimated at this iteration.
#' @param thinning Lines are written only for iterations whose number is a
#'   multiple of this (at least 1).
#' @return `sample_file`, invisibly.
#' @examples
#' # A made-up linear curve (radiocarbon age = calendar age) keeps the
#' # example self-contained; real runs use a published calibration curve.
#' curve <- tempfile(fileext = ".txt")
#' years <- -5:26000
#' writeLines(sprintf("%.6f %.6f", years / 1000, 0.02), curve)
#' dets <- tempfile(fileext = ".txt")
#' writeLines(c("labID age error depth thickness prior1 prior2",
#'              "A-1 2450 35 10 1 0.05 0.001",
#'              "A-2 3120 40 60 1 0.05 0.001"), dets)
#' samples <- tempfile()
#' set.seed(1)
#' run_sedalith(curve, dets, samples, 2, iterations = 2000, burn_in = 200,
#'              report_interval = 1000, thinning = 10, quiet = TRUE)
#' ages <- as.matrix(read.table(samples))[, 1:2]
#' apply(ages * 1000, 2, quantile, c(0.025, 0.5, 0.975))
#' @export
run_sedalith <- function(curve_file, determinations_file, sample_file, n,
                         iterations, burn_in, report_interval, thinning,
                         quiet = FALSE) {
  check_input_file(curve_file)
  check_input_file(determinations_file)
  check_output_file(sample_file)
  n <- check_count(n, min = 2L)
  iterations <- check_count(iterations)
  burn_in <- check_count(burn_in, min = -.Machine$integer.max)
  report_interval <- check_count(report_interval, min = 1L)
  thinning <- check_count(thinning, min = 1L)
  check_flag(quiet)
  check_distinct_files(c(sample_file = sample_file),
                       c(curve_file = curve_file,
                         determinations_file = determinations_file))
  with_output_files(sample_file, function(samples) {
    with_console(quiet, .C("sedalith",
      as.character(path.expand(curve_file)),
      as.character(path.expand(determinations_file)),
      as.character(samples),
      n, iterations, burn_in, report_interval, thinning,
      PACKAGE = "sedalith"))
  })
  invisible(sample_file)
}
