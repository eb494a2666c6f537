# Tables of dates for fit_chronology() and the direct runs they are
# compared with.

# The eight simulated dates of core_n8.txt as a data frame.
n8_dates <- function() {
  utils::read.table(fixture("core_n8.txt"), header = TRUE,
                    stringsAsFactors = FALSE)
}

# A short fit of the first `n` dates of core_n8, by default one chain of the
# classic sampler, whose runs the tests reproduce directly.
small_fit <- function(n = 5, seed = 1, iterations = 1500, burn_in = 200,
                      thinning = 5, sampler = "classic", chains = 1, ...) {
  fit_chronology(n8_dates()[seq_len(n), c("labID", "age", "error", "depth")],
                 iterations = iterations, burn_in = burn_in,
                 thinning = thinning, seed = seed, sampler = sampler,
                 chains = chains, ...)
}

# The files of the session's temporary folder, after the bundled IntCal20
# curve has been prepared there.
temp_listing <- function() {
  curve_file("intcal20")
  files <- list.files(tempdir(), all.files = TRUE, no.. = TRUE)
  # callr's own files of earlier child sessions go when their finalizers
  # run, at any garbage collection.
  sort(files[!startsWith(files, "callr-")])
}
