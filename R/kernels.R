# The numerical kernels of the compiled core, for tests and diagnostics.
# Not exported: they take no care of their arguments beyond coercion.

kernel_rtruncn <- function(lower, upper, n = 1L) {
  .Call("sl_rtruncn", as.double(lower), as.double(upper), as.integer(n),
        PACKAGE = "sedalith")
}

kernel_truncatedwalk <- function(current, sd, lower, upper, n = 1L) {
  .Call("sl_truncatedwalk", as.double(current), as.double(sd),
        as.double(lower), as.double(upper), as.integer(n), PACKAGE = "sedalith")
}

kernel_truncatedrat <- function(current, sd, lower, upper, proposed) {
  .Call("sl_truncatedrat", as.double(current), as.double(sd),
        as.double(lower), as.double(upper), as.double(proposed),
        PACKAGE = "sedalith")
}

kernel_UpdateMCMC <- function(new_log, old_log, new_value, old_value, rat) {
  .Call("sl_UpdateMCMC", as.double(new_log), as.double(old_log),
        as.double(new_value), as.double(old_value), as.double(rat),
        PACKAGE = "sedalith")
}

kernel_dtweedielogwsmallp <- function(y, phi, p) {
  .Call("sl_dtweedielogwsmallp", as.double(y), as.double(phi), as.double(p),
        PACKAGE = "sedalith")
}

kernel_dtweedieseriessmallp <- function(p, y, mu, phi) {
  .Call("sl_dtweedieseriessmallp", as.double(p), as.double(y), as.double(mu),
        as.double(phi), PACKAGE = "sedalith")
}

kernel_dtweediep1 <- function(y, p, mu, phi) {
  .Call("sl_dtweediep1", as.double(y), as.double(p), as.double(mu),
        as.double(phi), PACKAGE = "sedalith")
}

# First and last index j of the terms summed for W (NA, NA where none).
kernel_tweedie_series_range <- function(y, phi, p) {
  .Call("sl_tweedie_series_range", as.double(y), as.double(phi),
        as.double(p), PACKAGE = "sedalith")
}

kernel_diff <- function(values) {
  .Call("sl_diff", as.double(values), PACKAGE = "sedalith")
}

kernel_compare <- function(a, b) {
  .Call("sl_compare", as.integer(a), as.integer(b), PACKAGE = "sedalith")
}

kernel_seq <- function(from, to, n) {
  .Call("sl_seq", as.double(from), as.double(to), as.double(n),
        PACKAGE = "sedalith")
}

kernel_Max <- function(values, n = length(values)) {
  .Call("sl_Max", as.double(values), as.integer(n), PACKAGE = "sedalith")
}

kernel_Max2 <- function(a, b) {
  .Call("sl_Max2", as.double(a), as.double(b), PACKAGE = "sedalith")
}

kernel_linearinterp <- function(x, xs, ys) {
  stopifnot(length(xs) == length(ys))
  .Call("sl_linearinterp", as.double(x), as.double(xs), as.double(ys),
        PACKAGE = "sedalith")
}

kernel_depth_window <- function(lower, upper, depths) {
  out <- .Call("sl_depth_window", as.double(lower), as.double(upper),
               as.double(depths), PACKAGE = "sedalith")
  names(out) <- c("count", "depths", "rows")
  out
}

kernel_fact <- function(n) {
  .Call("sl_fact", as.integer(n), PACKAGE = "sedalith")
}

kernel_dlogbinom <- function(k, n, p) {
  .Call("sl_dlogbinom", as.integer(k), as.integer(n), as.double(p),
        PACKAGE = "sedalith")
}

kernel_curve_row <- function(age) {
  .Call("sl_curve_row", as.double(age), PACKAGE = "sedalith")
}

kernel_dlogradiocarbon <- function(y, e, age, curve_radiocarbon, curve_sd) {
  .Call("sl_dlogradiocarbon", as.double(y), as.double(e), as.double(age),
        as.double(curve_radiocarbon), as.double(curve_sd), PACKAGE = "sedalith")
}

# The file parsers on bytes (a raw vector or a string), as the entry points
# read files.
parse_curve_bytes <- function(bytes) {
  if (is.character(bytes)) bytes <- charToRaw(paste(bytes, collapse = "\n"))
  out <- .Call("sl_parse_curve", bytes, PACKAGE = "sedalith")
  names(out) <- c("radiocarbon", "sd")
  out
}

parse_determinations_bytes <- function(bytes, n) {
  if (is.character(bytes)) bytes <- charToRaw(paste(bytes, collapse = "\n"))
  out <- .Call("sl_parse_determinations", bytes, as.integer(n),
               PACKAGE = "sedalith")
  names(out) <- c("lab_code", "age", "error", "depth", "thickness",
                  "prior1", "prior2")
  out
}

# predict's interpolation of a window of design depths in a set of knots.
interpolate_window <- function(window, depths, ages) {
  stopifnot(length(depths) == length(ages))
  .Call("sl_interpolate_window", as.double(window), as.double(depths),
        as.double(ages), PACKAGE = "sedalith")
}

# The output files' "%f" formatter and printf's own text, for each value.
format_fixed <- function(values) {
  out <- .Call("sl_format_fixed", as.double(values), PACKAGE = "sedalith")
  names(out) <- c("fast", "printf")
  out
}
