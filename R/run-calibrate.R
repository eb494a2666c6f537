#' Calibrate radiocarbon determinations from files
#'
#' Runs the calibration sampler on every determination of a determinations
#' file: for each one on its own, a Metropolis random walk of 500000
#' iterations over its calendar age, scored against the calibration curve.
#' After a burn-in of 50000 iterations every fifth state is written to
#' `output_file`, one line per kept iteration (89999 lines) and one column
#' per determination, in thousands of calendar years BP.
#'
#' The output is written under a temporary name in the folder of
#' `output_file` and renamed to it when the run has finished: if the run
#' fails or is interrupted, `output_file` is left as it was.
#' A file written over keeps its permissions; a symbolic link is kept and
#' its target written; a FIFO or a device is written in place (a run that
#' fails may leave part of its output there). A read-only file is refused,
#' and so is an output that is one of the input files or another output,
#' under whatever name (`./`, a link).
#'
#' @param curve_file Path of a calibration curve file: 26006 rows of
#'   radiocarbon age and error in thousands of years, one row per calendar
#'   year from -5 to 26000 BP, as written by [prepare_curve()] (see
#'   [curve_file()] for the bundled curves).
#' @param determinations_file Path of a determinations file: a header line,
#'   then one row per determination with a lab code, radiocarbon age and
#'   error (years), depth and thickness (cm), and the prior probabilities of
#'   the two outlier kinds.
#' @param output_file Path of the calibration output file to write.
#' @param n Number of determinations to read from `determinations_file`.
#' @param quiet If `TRUE`, the progress messages of the sampler are not shown.
#' @return `output_file`, invisibly.
#' @seealso [curve_file()]
#' @examples
#' dets <- tempfile(fileext = ".txt")
#' writeLines(c("labID age error depth thickness prior1 prior2",
#'              "A-1 2450 35 10 1 0.05 0.001"), dets)
#' out <- tempfile()
#' set.seed(1)
#' run_calibrate(curve_file("intcal20"), dets, out, 1, quiet = TRUE)
#' ages <- scan(out, quiet = TRUE)
#' quantile(ages * 1000, c(0.025, 0.5, 0.975))
#' @export
run_calibrate <- function(curve_file, determinations_file, output_file, n,
                          quiet = FALSE) {
  check_input_file(curve_file)
  check_input_file(determinations_file)
  check_output_file(output_file)
  n <- check_count(n)
  check_flag(quiet)
  check_distinct_files(c(output_file = output_file),
                       c(curve_file = curve_file,
                         determinations_file = determinations_file))
  with_output_files(output_file, function(output) {
    with_console(quiet, .C("calibrate",
      as.character(path.expand(curve_file)),
      as.character(path.expand(determinations_file)),
      as.character(output),
      n,
      PACKAGE = "sedalith"))
  })
  invisible(output_file)
}
