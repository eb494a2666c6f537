# Runs the chronology entry point directly, bypassing the R-side checks, so
# that tests reach the core's own behaviour.
sedalith_c <- function(dets, out, n, iterations, burn_in, report_interval,
                       thinning, curve = fixture("curve_intcal20_26k.txt")) {
  invisible(call_entry("sedalith", list(
    curve = as.character(curve), dets = as.character(dets),
    out = as.character(out), n = as.integer(n),
    iterations = as.integer(iterations), burn_in = as.integer(burn_in),
    report = as.integer(report_interval), thin = as.integer(thinning))))
}

# The records of a sample file for n determinations, as a list of columns.
read_records <- function(path, n) {
  lines <- readLines(path)
  if (!length(lines)) return(NULL)
  m <- do.call(rbind, lapply(strsplit(lines, " ", fixed = TRUE), as.numeric))
  stopifnot(ncol(m) == 5 * n + 2)
  block <- function(b) m[, (b - 1) * n + seq_len(n), drop = FALSE]
  list(ages = block(1), J1 = block(2), S1 = block(3), J2 = block(4),
       S2 = block(5), mean = m[, 5 * n + 1], dispersion = m[, 5 * n + 2],
       lines = lines)
}
