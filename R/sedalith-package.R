#' sedalith: Bayesian age-depth models for sediment cores
#'
#' Calibrates radiocarbon determinations, fits chronologies to sediment
#' cores with an outlier model and a Poisson-gamma accumulation model, and
#' predicts calendar ages at chosen depths. The samplers run in compiled
#' code and draw every random number from R's generator, so results are
#' reproducible with [set.seed()].
#'
#' The low-level functions [run_calibrate()], [run_sedalith()] and
#' [run_predict()] work on files; they are what the data-frame interface is
#' built on.
#'
#' @keywords internal
#' @useDynLib sedalith, .registration = TRUE
"_PACKAGE"
