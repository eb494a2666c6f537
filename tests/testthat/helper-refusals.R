# The harness of the catalogue of refusals (test-bad-inputs.R): good inputs
# for each classic entry point in a folder of their own, the one call that
# hands them to an entry point, and the check of one row of the catalogue.

header <- "labID age error depth thickness prior1 prior2"
det_rows <- c("A-1 1000 30 10 1 0.05 0.001", "A-2 2000 30 20 1 0.05 0.001")
sample_row <- "1.0 2.1 0 0 0 0 0 1 0 0.5 5.2 0.3 "
curve_lines <- local({
  lines <- NULL
  function() {
    if (is.null(lines)) lines <<- readLines(fixture("curve_intcal20_26k.txt"))
    lines
  }
})

put <- function(dir, name, lines) {
  path <- file.path(dir, name)
  writeLines(lines, path)
  path
}
put_bytes <- function(dir, name, bytes) {
  path <- file.path(dir, name)
  writeBin(bytes, path)
  path
}
with_line <- function(lines, i, text) {
  lines[i] <- text
  lines
}
big <- function(char, n) strrep(char, n)
nowhere <- function(dir) file.path(dir, "no", "such", "file.txt")

# `text` as a regular expression that matches it literally.
lit <- function(text) gsub("([][{}()|^$.*+?\\\\])", "\\\\\\1", text)

# Good inputs for each entry point, by the names call_entry() takes; a row
# of the catalogue changes some of them.
base_args <- function(entry, dir) {
  curve <- fixture("curve_intcal20_26k.txt")
  dets <- put(dir, "dets.txt", c(header, det_rows))
  switch(entry,
    calibrate = list(curve = curve, dets = dets,
                     out = file.path(dir, "out.txt"), n = 2L),
    sedalith = list(curve = curve, dets = dets,
                    out = file.path(dir, "samples.txt"), n = 2L,
                    iterations = 5L, burn_in = -1L, report = 1L, thin = 1L),
    predict = list(samples = put(dir, "samples.txt", rep(sample_row, 2)),
                   dets = dets, prediction = file.path(dir, "ages.txt"),
                   n = 2L, depths = put(dir, "depths.txt", c("0", "15", "30")),
                   m = 3L, records = 2L, minimum_age = -0.07,
                   outliers = file.path(dir, "outliers.txt")))
}

# Hands the inputs to an entry point as they are (no conversion, so that a
# row can pass the wrong type): through .C, or through the R function.
call_entry <- function(entry, a) {
  switch(entry,
    calibrate = .C("calibrate", a$curve, a$dets, a$out, a$n,
                   PACKAGE = "sedalith"),
    sedalith = .C("sedalith", a$curve, a$dets, a$out, a$n, a$iterations,
                  a$burn_in, a$report, a$thin, PACKAGE = "sedalith"),
    predict = .C("predict", a$samples, a$dets, a$prediction, a$n, a$depths,
                 a$m, a$records, a$minimum_age, a$outliers,
                 PACKAGE = "sedalith"),
    run_calibrate = run_calibrate(a$curve, a$dets, a$out, a$n, quiet = TRUE),
    run_sedalith = run_sedalith(a$curve, a$dets, a$out, a$n, a$iterations,
                                a$burn_in, a$report, a$thin, quiet = TRUE),
    run_predict = run_predict(a$samples, a$dets, a$prediction, a$n, a$depths,
                              a$m, a$records, a$minimum_age, a$outliers,
                              quiet = TRUE))
}

# Console text and the error of an expression that may fail (its message
# and call); the console keeps a last line without its line end.
console_and_error <- function(expr) {
  condition <- NULL
  console <- utils::capture.output(
    condition <- tryCatch({
      expr
      NULL
    }, error = function(e) e))
  list(console = console,
       error = if (is.null(condition)) NULL else conditionMessage(condition),
       call = if (is.null(condition)) NULL else conditionCall(condition))
}

open_fds <- function() {
  if (!dir.exists("/proc/self/fd")) return(NULL)
  sort(suppressWarnings(Sys.readlink(list.files("/proc/self/fd", full.names = TRUE))))
}

# One row of the catalogue.
#   entry    "calibrate", "sedalith" or "predict" (through .C, so that the
#            core's own checks are the ones met), or "run_calibrate",
#            "run_sedalith" or "run_predict"
#   what     what is wrong, as a failure names the row
#   change   function(a, dir) of the good inputs and their folder, giving the
#            inputs of the row
#   error    the pattern the error message must match, or a function of the
#            changed inputs giving it (for messages that name a path); NA:
#            the call must run
#   console  the console text the call must show, line for line (or a
#            function of the changed inputs giving it); NULL: not checked
#   seed     whether the generator's state must be what it was before the
#            call; by default it must for every refusal
#   no_call  whether the error must come without the call that raised it
#            (the package's own errors name what is wrong, not an internal
#            call); by default it must for every refusal, but R's own checks
#            of .C arguments name the call
#   files    output files by their input name, and the number of lines each
#            must hold after the call (NA: the file must not exist); NULL:
#            not checked; by default a refusal leaves no output file
refusal <- function(entry, what, change, error, console = NULL,
                    seed = !identical(error, NA), no_call = !identical(error, NA),
                    files = left_on_refusal(entry, error)) {
  list(entry = entry, what = what, change = change, error = error,
       console = console, seed = seed, no_call = no_call, files = files)
}

left_on_refusal <- function(entry, error) {
  if (identical(error, NA)) return(NULL)
  if (grepl("predict$", entry)) c(prediction = NA, outliers = NA) else c(out = NA)
}

# A row that replaces input file `field` by `lines` (or raw bytes).
file_row <- function(entry, what, field, lines, error, more = list(), ...) {
  refusal(entry, what, function(a, dir) {
    a[[field]] <- if (is.raw(lines)) put_bytes(dir, "bad", lines) else put(dir, "bad", lines)
    utils::modifyList(a, more)
  }, error, ...)
}
# A row that sets some inputs to `values`.
arg_row <- function(entry, what, values, error, ...) {
  refusal(entry, what, function(a, dir) utils::modifyList(a, values), error, ...)
}

# Runs one row in a fresh temporary folder and checks what it must show;
# every row also leaves no file open.
check_row <- function(case) {
  label <- paste0(case$entry, ": ", case$what)
  dir <- tempfile("bad-input")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  a <- case$change(base_args(sub("^run_", "", case$entry), dir), dir)
  value_of <- function(x) if (is.function(x)) x(a) else x
  before <- open_fds()
  withr::local_seed(1)
  seed <- .Random.seed
  result <- console_and_error(call_entry(case$entry, a))
  error <- value_of(case$error)
  if (identical(error, NA)) {
    expect(is.null(result$error),
           sprintf("%s: expected a run, got the error: %s", label,
                   substr(result$error, 1, 300)))
  } else {
    expect(!is.null(result$error) && grepl(error, result$error),
           sprintf("%s: the error\n  %s\ndoes not match\n  %s", label,
                   if (is.null(result$error)) "(none)" else substr(result$error, 1, 300),
                   error))
  }
  if (!is.null(case$console)) {
    console <- value_of(case$console)
    expect(identical(result$console, console),
           sprintf("%s: the console shows\n  %s\nnot\n  %s", label,
                   paste(substr(result$console, 1, 200), collapse = "\n  "),
                   paste(console, collapse = "\n  ")))
  }
  if (case$no_call && !is.null(result$error)) {
    expect(is.null(result$call),
           sprintf("%s: the error carries the call %s", label,
                   paste(deparse(result$call), collapse = " ")))
  }
  if (case$seed) {
    expect(identical(.Random.seed, seed),
           sprintf("%s: the generator's state changed", label))
  }
  for (field in names(case$files)) {
    path <- a[[field]]
    if (!is.character(path) || length(path) != 1) next
    lines <- case$files[[field]]
    found <- if (file.exists(path)) length(suppressWarnings(readLines(path))) else NA
    expect(identical(as.integer(found), as.integer(lines)),
           sprintf("%s: the %s file %s, expected %s", label, field,
                   if (is.na(found)) "does not exist" else paste("holds", found, "lines"),
                   if (is.na(lines)) "none" else paste(lines, "lines")))
  }
  # The listing's own descriptor is closed again by the time it returns.
  expect(identical(open_fds(), before),
         sprintf("%s: files left open: %s", label,
                 paste(setdiff(open_fds(), before), collapse = ", ")))
}
