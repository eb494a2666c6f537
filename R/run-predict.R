#' Predict ages at chosen depths from a sample file
#'
#' From every record of a sample file written by the chronology sampler,
#' simulates one age-depth curve and writes its ages at the design depths
#' as one line of `prediction_file`. Between consecutive dated depths the
#' curve is a random bridge of Poisson-distributed accumulation events with
#' gamma-distributed age increments, scaled to join the record's two ages;
#' above the first dated depth and below the last it is a free random walk
#' of the same process. Ages above the first dated depth younger than
#' `minimum_age` make the walk be drawn again (up to 500 times, after which
#' they are raised to `minimum_age`).
#'
#' `outlier_file` then receives a header line and, per determination, its
#' lab code and the share of records in which its outlier indicator of kind
#' 1 and of kind 2 was set.
#'
#' Both files are written under temporary names in their folders and
#' renamed to `prediction_file` and `outlier_file` when the run has
#' finished: if the run fails or is interrupted, they are left as they
#' were.
#' A file written over keeps its permissions; a symbolic link is kept and
#' its target written; a FIFO or a device is written in place (a run that
#' fails may leave part of its output there). A read-only file is refused,
#' and so is an output that is one of the input files or another output,
#' under whatever name (`./`, a link).
#'
#' @param sample_file Path of a sample file: one record per line, each with
#'   the `n` ages (thousands of years BP), the `n` kind-1 outlier indicators
#'   and shifts, the `n` kind-2 indicators and shifts, then the accumulation
#'   mean and dispersion.
#' @param determinations_file Path of the determinations file of the run
#'   that wrote `sample_file` (rows in order of depth, shallowest first).
#' @param prediction_file Path of the prediction file to write: one line per
#'   record, one age (thousands of years BP) per design depth. A design
#'   depth that no part of the curve reaches holds 0; one beyond the reach
#'   of a walk holds -999.
#' @param n Number of determinations (at least 1).
#' @param design_depths_file Path of a file of design depths in cm, in
#'   ascending order, separated by white space.
#' @param m Number of design depths to read from `design_depths_file`.
#' @param records Number of sample records to read and simulate (at least 1).
#' @param minimum_age Youngest age allowed above the first dated depth, in
#'   thousands of years BP (for example -0.07 for the year 2020).
#' @param outlier_file Path of the outlier probability file to write.
#' @param quiet If `TRUE`, the progress messages are not shown.
#' @return `prediction_file`, invisibly.
#' @seealso [run_calibrate()]
#' @examples
#' dets <- tempfile(fileext = ".txt")
#' writeLines(c("labID age error depth thickness prior1 prior2",
#'              "A-1 1000 30 20 1 0.05 0.001",
#'              "A-2 2000 30 60 1 0.05 0.001"), dets)
#' samples <- tempfile()
#' writeLines(c("1.0 2.1 0 0 0 0 0 1 0 0.5 5.2 0.3 ",
#'              "1.1 2.0 0 0 0 0 0 0 0 0.5 4.8 0.4 "), samples)
#' depths <- tempfile()
#' writeLines(as.character(c(0, 20, 40, 60, 80)), depths)
#' ages <- tempfile()
#' outliers <- tempfile()
#' set.seed(1)
#' run_predict(samples, dets, ages, 2, depths, 5, 2, -0.07, outliers,
#'             quiet = TRUE)
#' read.table(ages)
#' read.table(outliers, header = TRUE)
#' @export
run_predict <- function(sample_file, determinations_file, prediction_file, n,
                        design_depths_file, m, records, minimum_age,
                        outlier_file, quiet = FALSE) {
  check_input_file(sample_file)
  check_input_file(determinations_file)
  check_output_file(prediction_file)
  n <- check_count(n, min = 1L)
  check_input_file(design_depths_file)
  m <- check_count(m)
  records <- check_count(records, min = 1L)
  minimum_age <- check_number(minimum_age)
  check_output_file(outlier_file)
  check_flag(quiet)
  check_distinct_files(c(prediction_file = prediction_file,
                         outlier_file = outlier_file),
                       c(sample_file = sample_file,
                         determinations_file = determinations_file,
                         design_depths_file = design_depths_file))
  with_output_files(c(prediction_file, outlier_file), function(outputs) {
    with_console(quiet, .C("predict",
      as.character(path.expand(sample_file)),
      as.character(path.expand(determinations_file)),
      as.character(outputs[1]),
      n,
      as.character(path.expand(design_depths_file)),
      m,
      records,
      minimum_age,
      as.character(outputs[2]),
      PACKAGE = "sedalith"))
  })
  invisible(prediction_file)
}
