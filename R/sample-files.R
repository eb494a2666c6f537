# The classic sampler's records: how many a run writes, and its sample
# file read into the parts of a fit and written back from one.

# Number of records a run writes: iterations k = 0, ..., iterations - 1
# that are multiples of thinning and above the burn-in.
record_count <- function(iterations, burn_in, thinning) {
  first <- (burn_in %/% thinning + 1) * thinning
  if (first > iterations - 1) return(0L)
  as.integer((iterations - 1 - first) %/% thinning + 1)
}

# Reads a sample file of n determinations into the parts of a fit, in the
# units users see: ages in cal BP, shifts in radiocarbon years.
read_sample_file <- function(path, n, ids) {
  values <- scan(path, what = double(), quiet = TRUE)
  width <- 5L * n + 2L
  if (length(values) %% width != 0L) {
    stop(sprintf("The sample file \"%s\" does not hold whole records of %d fields.",
                 path, width), call. = FALSE)
  }
  m <- matrix(values, ncol = width, byrow = TRUE)
  block <- function(b, unit = identity) {
    x <- unit(m[, (b - 1L) * n + seq_len(n), drop = FALSE])
    colnames(x) <- ids
    x
  }
  indicators <- function(b) {
    x <- block(b)
    storage.mode(x) <- "integer"
    x
  }
  list(ages = block(1L, kyr_to_years), outlier1 = indicators(2L),
       shift1 = block(3L, kyr_to_years), outlier2 = indicators(4L),
       shift2 = block(5L, kyr_to_years), accumulation_mean = m[, width - 1L],
       dispersion = m[, width])
}

# Writes a fit's samples back in the sampler's record layout: the fields
# as the sampler formats them, each followed by one space.
write_sample_file <- function(fit, path) {
  real <- function(x) c_sprintf("%f", x)
  part <- function(name) fit_draws(fit, name)
  records <- fit$settings$records
  fields <- cbind(
    matrix(real(years_to_kyr(part("ages"))), records),
    matrix(sprintf("%d", part("outlier1")), records),
    matrix(real(years_to_kyr(part("shift1"))), records),
    matrix(sprintf("%d", part("outlier2")), records),
    matrix(real(years_to_kyr(part("shift2"))), records),
    real(part("accumulation_mean")), real(part("dispersion")))
  fields[] <- paste0(fields, " ")
  lines <- do.call(paste0, lapply(seq_len(ncol(fields)), function(j) fields[, j]))
  write_text_file_atomic(lines, path, "the sample file")
}
