# Checks for fits made in other processes.

# The character strings held anywhere in `x` (lists, data frames) that
# point into a temporary folder: this session's, or any under the same root.
temp_paths_in <- function(x) {
  strings <- unlist(rapply(list(x), function(s) s, classes = "character",
                           how = "unlist"), use.names = FALSE)
  roots <- unique(c(tempdir(), normalizePath(tempdir()),
                    dirname(tempdir()), dirname(normalizePath(tempdir()))))
  hits <- Reduce(`|`, lapply(roots, function(root) startsWith(strings, root)),
                 logical(length(strings)))
  strings[hits | grepl("Rtmp|sedalith-[a-z]+-[0-9]+-", strings)]
}

# A curve file that is not one of the bundled curves: IntCal20 moved 30
# radiocarbon years older.
shifted_curve_file <- function(path) {
  curve <- curve_values("intcal20")
  curve$c14 <- curve$c14 + 30
  prepare_curve(curve, path)
}
