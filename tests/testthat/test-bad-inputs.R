# The catalogue of bad inputs: every refusal of the classic entry points,
# one row each. Every row builds its inputs in a fresh temporary folder,
# calls an entry point (mostly through .C, so that the core's own checks
# are the ones met) and expects an R error whose message names what is
# wrong; a row also says what the console shows, whether the generator's
# state is kept and which output files are left (helper-refusals.R runs
# the rows). After each row the session still runs the core, and no file is
# left open. Rows whose error is NA must run: inputs that look odd but are
# well defined (any header, any lab code).

curve_row <- function(what, edit, error, entry = "calibrate", ...) {
  refusal(entry, what, function(a, dir) {
    a$curve <- put(dir, "curve.txt", edit(curve_lines()))
    a
  }, error, ...)
}

# What calibrate and sedalith print as they read their inputs.
reading <- c("Big calibration file opened successfully.",
             "Determinations file opened successfully.",
             "Determinations read successfully.")

curve_rows <- list(
  refusal("calibrate", "missing curve file",
      function(a, dir) { a$curve <- nowhere(dir); a }, "^Error: can't open calibration file\\.$",
      console = function(a) paste0("Calibration file should be at ", a$curve)),
  refusal("sedalith", "missing curve file",
      function(a, dir) { a$curve <- nowhere(dir); a }, "can't open calibration file"),
  refusal("calibrate", "a folder as the curve",
      function(a, dir) { a$curve <- dir; a }, "row 1, radiocarbon age is missing: the file ends after 0 complete rows"),
  file_row("calibrate", "empty curve", "curve", character(),
           "row 1, radiocarbon age is missing: the file ends after 0 complete rows, a calibration curve needs 26006 rows"),
  curve_row("truncated curve", function(l) l[1:1000],
            "row 1001, radiocarbon age is missing: the file ends after 1000 complete rows"),
  curve_row("a curve one row short", function(l) l[1:26005],
            function(a) paste0("^calibration file \"", lit(a$curve),
                               "\": row 26006, radiocarbon age is missing.*26005 complete rows"),
            console = reading[1]),
  curve_row("last row without its standard deviation",
            function(l) with_line(l, 26006, sub(" .*$", "", l[26006])),
            "row 26006, standard deviation is missing"),
  curve_row("a header line", function(l) c("cal14C sd", l[-26006]),
            "row 1 \\(line 1\\), radiocarbon age \"cal14C\" is not a number"),
  curve_row("text for a number", function(l) with_line(l, 10, "0.1 abc"),
            "row 10 \\(line 10\\), standard deviation \"abc\" is not a number"),
  curve_row("nan", function(l) with_line(l, 20, "nan 0.02"),
            "row 20 \\(line 20\\), radiocarbon age \"nan\" is not a finite number"),
  curve_row("inf", function(l) with_line(l, 3, "0.1 inf"),
            "row 3 \\(line 3\\), standard deviation \"inf\" is not a finite number"),
  curve_row("a number beyond double", function(l) with_line(l, 4, "1e999 0.02"),
            "row 4 \\(line 4\\), radiocarbon age \"1e999\" is not a finite number"),
  curve_row("a 10 MB line", function(l) with_line(l, 1, big("x", 1e7)),
            "row 1 \\(line 1\\), radiocarbon age \"x{40}\\.\\.\\.\" is not a number"),
  curve_row("a 10 MB number", function(l) with_line(l, 1, paste0("0.", big("1", 1e7), " 0.02")),
            NA, entry = "sedalith"),
  curve_row("a comma for the decimal point", function(l) with_line(l, 7, "0,1 0.02"),
            "row 7 \\(line 7\\), radiocarbon age \"0,1\" is not a number", entry = "sedalith"),
  file_row("calibrate", "a NUL byte inside a number", "curve",
           c(charToRaw("0.1"), as.raw(0), charToRaw("5 0.02\n")),
           "row 1 \\(line 1\\), radiocarbon age \"0.1\\\\05\" is not a number"),
  file_row("calibrate", "binary bytes", "curve", as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a)),
           "row 1 \\(line 1\\), radiocarbon age \"\\\\x89PNG\" is not a number"))

det_row <- function(entry, what, lines, error, n = NULL, ...) {
  file_row(entry, what, "dets", lines, error,
           more = if (is.null(n)) list() else list(n = n), ...)
}
# A row whose determinations are written from columns (labels T-001, ...):
# `dets` holds the arguments of write_determinations().
written_row <- function(entry, what, dets, error, ...) {
  refusal(entry, what, function(a, dir) {
    a$dets <- do.call(write_determinations,
                      c(dets, list(path = file.path(dir, "written.txt"))))
    a$n <- length(dets[[1]])
    a
  }, error, ...)
}
# Three determinations for predict (T-001 to T-003, 1000 to 4000 years),
# records for them and design depths at 0, 30 and 100 cm.
good_line <- function(...) sample_line(c(1, 2, 4), ...)
# A good record with field `j` (1-based) replaced by `token`.
record_with <- function(j, token) {
  fields <- strsplit(good_line(), " ")[[1]]
  fields[j] <- token
  paste0(paste0(fields, " "), collapse = "")
}
three_dates <- function(lines = rep(good_line(), 2), depth = c(10, 50, 90), records = 2L) {
  function(a, dir) {
    a$dets <- write_determinations(c(1000, 2000, 4000), 30, depth = depth,
                                   path = file.path(dir, "dets3.txt"))
    a$samples <- put(dir, "records.txt", lines)
    a$depths <- put(dir, "depths3.txt", c("0", "30", "100"))
    utils::modifyList(a, list(n = 3L, m = 3L, records = records, minimum_age = -1))
  }
}
# Three determinations for the sampler, one value changed.
three_for_sedalith <- function(field, value) {
  dets <- list(age = c(2000, 2500, 3000), error = c(40, 40, 40),
               depth = c(10, 20, 30), prior1 = 0.05, prior2 = 0.001)
  dets[[field]] <- value
  dets
}
det_rows_cases <- list(
  refusal("calibrate", "missing determinations file",
      function(a, dir) { a$dets <- nowhere(dir); a }, "^Error: can't open determinations file\\.$",
      console = reading[1]),
  refusal("predict", "missing determinations file",
      function(a, dir) { a$dets <- nowhere(dir); a }, "^Error: can't open determinations file\\."),
  det_row("calibrate", "empty determinations file", character(),
          "record 1, lab code is missing: the file holds 0 determinations, 2 were requested"),
  det_row("sedalith", "header only", header,
          "record 1, lab code is missing: the file holds 0 determinations, 2 were requested"),
  det_row("calibrate", "no header line", det_rows,
          "record 2, lab code is missing: the file holds 1 determinations, 2 were requested"),
  det_row("predict", "fewer rows than the count", c(header, det_rows), n = 3L,
          "record 3, lab code is missing: the file holds 2 determinations, 3 were requested"),
  det_row("calibrate", "a row short of a value", c(header, det_rows[1], "A-2 2000 30 20 1 0.05"),
          "record 2 \\(A-2\\), outlier prior 2 is missing: each determination needs a lab code and six numbers"),
  det_row("calibrate", "text for a number", c(header, "A-1 1000 thirty 10 1 0.05 0.001", det_rows[2]),
          "record 1 \\(A-1, line 2\\), radiocarbon error \"thirty\" is not a number"),
  det_row("calibrate", "text for a number in the last record",
          c(header, "A-1 2450 35 10 1 0.05 0.001", "A-2 3000 abc 20 1 0.05 0.001"),
          function(a) paste0("^determinations file \"", lit(a$dets),
                             "\": record 2 \\(A-2, line 3\\), radiocarbon error \"abc\" is not a number$"),
          console = reading[1:2]),
  # Longer than the reader's buffer of 64 KiB, so that both cross its
  # refills; the second record is read where it stands.
  det_row("calibrate", "a header and a lab code longer than the reader's buffer",
          c(big("h", 200000), paste(big("L", 100000), "2450 35 10 1 0.05 0.001"),
            "B-2 30000 40 20 1 0.05 0.001"),
          "^determination 2 \\(B-2\\): its radiocarbon age of 30000 years", console = reading),
  det_row("sedalith", "nan age", c(header, det_rows[1], "A-2 NaN 30 20 1 0.05 0.001"),
          "record 2 \\(A-2, line 3\\), radiocarbon age \"NaN\" is not a finite number"),
  det_row("predict", "infinite depth", c(header, det_rows[1], "A-2 2000 30 -Inf 1 0.05 0.001"),
          "record 2 \\(A-2, line 3\\), depth \"-Inf\" is not a finite number"),
  det_row("calibrate", "a NUL byte inside a prior",
          c(charToRaw(paste0(header, "\n", det_rows[1], "\nA-2 2000 30 20 1 0.05 0.0")),
            as.raw(0), charToRaw("01\n")),
          "record 2 \\(A-2, line 3\\), outlier prior 2 \"0.0\\\\001\" is not a number"),
  det_row("calibrate", "a 1e6-character lab code and a bad value",
          c(header, paste(big("L", 1e6), "1000 30 10 1 0.05 x"), det_rows[2]),
          "record 1 \\(L{40}\\.\\.\\., line 2\\), outlier prior 2 \"x\" is not a number"),
  det_row("sedalith", "a 1e6-character lab code out of depth order",
          c(header, det_rows[2], paste(big("L", 1e6), "1000 30 10 1 0.05 0.001")),
          "determination 2 \\(L{40}\\.\\.\\.\\): its depth of 10 cm is not below the 20 cm of determination 1 \\(A-2\\)"),
  det_row("predict", "a 1e6-character lab code beyond the depth range",
          c(header, det_rows[1], paste(big("L", 1e6), "2000 30 2e6 1 0.05 0.001")),
          "row 2 \\(L{40}\\.\\.\\.\\), depth 2e\\+06 cm lies beyond the supported range"),
  det_row("sedalith", "a 1e6-character header", c(big("h", 1e6), det_rows), NA),
  det_row("sedalith", "a 1e6-character lab code", c(header, det_rows[1], paste(big("L", 1e6), "2000 30 20 1 0.05 0.001")), NA),
  det_row("sedalith", "a 10 MB line in place of a row", c(header, big("9", 1e7), det_rows),
          "record 1 \\(9{40}\\.\\.\\., line 3\\), radiocarbon age \"A-1\" is not a number"),
  det_row("calibrate", "an age beyond the curve", c(header, det_rows[1], "A-2 30000 30 20 1 0.05 0.001"),
          "determination 2 \\(A-2\\): its radiocarbon age of 30000 years.*lies outside the calibration curve's range"),
  written_row("calibrate", "a starting age below the curve", list(c(2450, -6), c(35, 30)),
              "^determination 2 \\(T-002\\): its radiocarbon age of -6 years.*-5 to 26000 years BP$",
              console = reading),
  written_row("calibrate", "a starting age above the curve", list(c(26001, 2450), c(35, 30)),
              "^determination 1 \\(T-001\\): its radiocarbon age of 26001 years",
              console = reading),
  written_row("sedalith", "two equal depths", three_for_sedalith("depth", c(10, 20, 20)),
              "determination 3 \\(T-003\\).*depth.*increase strictly"),
  written_row("sedalith", "a depth above the one before", three_for_sedalith("depth", c(10, 5, 30)),
              "determination 2 \\(T-002\\).*depth.*increase strictly"),
  written_row("sedalith", "a zero error", three_for_sedalith("error", c(40, 0, 40)),
              "determination 2 \\(T-002\\): its radiocarbon error of 0 years must be greater than 0"),
  written_row("sedalith", "a negative error", three_for_sedalith("error", c(-1, 40, 40)),
              "determination 1 \\(T-001\\).*radiocarbon error.*greater than 0"),
  written_row("sedalith", "a kind-1 prior of 0", three_for_sedalith("prior1", c(0.05, 0.05, 0)),
              "determination 3 \\(T-003\\).*outlier kind 1.*strictly between 0 and 1"),
  written_row("sedalith", "a kind-1 prior of 1", three_for_sedalith("prior1", c(1, 0.05, 0.05)),
              "determination 1 \\(T-001\\).*outlier kind 1.*strictly between 0 and 1"),
  written_row("sedalith", "a kind-2 prior above 1", three_for_sedalith("prior2", c(0.001, 1.5, 0.001)),
              "determination 2 \\(T-002\\).*outlier kind 2.*strictly between 0 and 1"),
  written_row("sedalith", "an age below 0", three_for_sedalith("age", c(-20, 2500, 3000)),
              "determination 1 \\(T-001\\).*-20 years.*outside the allowed 0 to 26000"),
  written_row("sedalith", "an age above 26000 years", three_for_sedalith("age", c(2000, 2500, 26001)),
              "determination 3 \\(T-003\\).*26001 years.*outside the allowed 0 to 26000"),
  det_row("predict", "depths out of order", c(header, det_rows[2], det_rows[1]),
          "row 2 \\(A-1\\), depth 10 cm is shallower than row 1 \\(A-2\\) at 20 cm"),
  refusal("predict", "the last depth above the one before", three_dates(depth = c(10, 50, 40)),
      function(a) paste0("^determinations file \"", lit(a$dets), "\": ",
                         lit("row 3 (T-003), depth 40 cm is shallower than row 2 (T-002) at 50 cm"))),
  refusal("predict", "a depth beyond 10 km", three_dates(depth = c(10, 50, 2e6)),
      lit("row 3 (T-003), depth 2e+06 cm lies beyond the supported range of -1000000 to 1000000 cm")),
  refusal("predict", "a depth beyond -10 km", three_dates(depth = c(-1000001, 50, 90)),
      lit("row 1 (T-001), depth -1e+06 cm lies beyond")),
  refusal("predict", "depths at both ends of the supported range", three_dates(depth = c(-1e6, 0, 1e6)),
      NA, files = c(prediction = 2L)))

# What predict leaves of its outputs when it refuses a sample file: the
# prediction lines of the records before the refused one and an empty
# outlier file.
samples_row <- function(what, lines, error, done = 0L, ...) {
  file_row("predict", what, "samples", lines, error,
           files = if (identical(error, NA)) NULL else c(prediction = done, outliers = 0L), ...)
}
sample_rows <- list(
  refusal("predict", "missing sample file",
      function(a, dir) { a$samples <- nowhere(dir); a }, "^Error: can't open file of parameters\\.",
      files = c(prediction = 0L, outliers = NA)),
  samples_row("empty sample file", character(),
              "record 1, age 1 is missing: the sample file holds 0 records, 2 were requested"),
  samples_row("fewer records than the count", sample_row,
              "record 2, age 1 is missing: the sample file holds 1 records, 2 were requested",
              done = 1L, seed = FALSE),
  samples_row("a truncated record", c(sample_row, "1.0 2.1 0 0"),
              "record 2, kind-1 outlier shift 1 is missing: the file ends inside the record; each record holds 12 fields",
              done = 1L, seed = FALSE),
  refusal("predict", "records of fewer determinations than the count",
      function(a, dir) {
        a$dets <- put(dir, "dets3.txt", c(header, det_rows, "A-3 3000 30 30 1 0.05 0.001"))
        a$n <- 3L
        a
      }, "record 1 \\(line 1\\), kind-2 outlier indicator 1 \"0.5\" is not a number",
      files = c(prediction = 0L, outliers = 0L)),
  samples_row("text for an age", c(sample_row, sub("^1.0", "one", sample_row)),
              "record 2 \\(line 2\\), age 1 \"one\" is not a number",
              done = 1L, seed = FALSE),
  samples_row("nan shift", sub("0.5", "nan", sample_row),
              "record 1 \\(line 1\\), kind-2 outlier shift 2 \"nan\" is not a finite number"),
  samples_row("infinite mean", sub("5.2", "inf", sample_row),
              "record 1 \\(line 1\\), accumulation mean \"inf\" is not a finite number"),
  samples_row("a fractional indicator", sub("^1.0 2.1 0", "1.0 2.1 0.5", sample_row),
              "record 1 \\(line 1\\), kind-1 outlier indicator 1 \"0.5\" is not a number"),
  samples_row("an indicator of 2", c(sample_row, sub("^1.0 2.1 0 0 0 0 0 1", "1.0 2.1 0 0 0 0 0 2", sample_row)),
              "record 2 \\(line 2\\), kind-2 outlier indicator 2 \"2\" is not 0 or 1",
              done = 1L, seed = FALSE),
  samples_row("a negative indicator", sub("^1.0 2.1 0", "1.0 2.1 -1", sample_row),
              "record 1 \\(line 1\\), kind-1 outlier indicator 1 \"-1\" is not 0 or 1"),
  samples_row("an indicator beyond 32 bits", sub("^1.0 2.1 0", "1.0 2.1 4294967297", sample_row),
              "record 1 \\(line 1\\), kind-1 outlier indicator 1 \"4294967297\" is not a 32-bit integer"),
  samples_row("a zero dispersion", sub("0.3 $", "0 ", sample_row),
              "record 1 \\(line 1\\), accumulation dispersion 0 is not a positive number"),
  samples_row("a negative mean", sub("5.2", "-5.2", sample_row),
              "record 1 \\(line 1\\), accumulation mean -5.2 is not a positive number"),
  # Ages that a chain would not give but that are well defined to bridge.
  samples_row("ages out of order", rep(sub("^1.0 2.1", "2.1 1.0", sample_row), 2), NA),
  samples_row("equal ages", rep(sub("^1.0 2.1", "1.0 1.0", sample_row), 2), NA),
  samples_row("negative ages", rep(sub("^1.0 2.1", "-5 -3", sample_row), 2), NA),
  samples_row("a mean and dispersion too large to simulate",
              sub("5.2 0.3 $", "1e300 1e300 ", sample_row),
              "record 1, design depth 2 \\(15 cm\\): the simulated age is not a number; the record's accumulation mean 1e\\+300 and dispersion 1e\\+300",
              seed = FALSE),
  samples_row("ages too far apart to bridge", sub("^1.0 2.1", "-1e308 1e308", sample_row),
              "record 1, design depth 2 \\(15 cm\\): the simulated age is (infinite|not a number)",
              seed = FALSE),
  samples_row("a 10 MB field", paste(big("7", 1e7), sample_row),
              "record 1 \\(line 1\\), age 1 \"7{40}\\.\\.\\.\" is not a finite number"),
  samples_row("a NUL byte inside an indicator",
              c(charToRaw("1.0 2.1 1"), as.raw(0), charToRaw(" 0 0 0 0 1 0 0.5 5.2 0.3\n")),
              "record 1 \\(line 1\\), kind-1 outlier indicator 1 \"1\\\\0\" is not a number"))

# Records for three determinations that predict refuses: the message names
# the sample file and what is wrong; `done` records came before.
records_row <- function(what, lines, error, records = 2L, done = 0L) {
  refusal("predict", what, three_dates(lines, records = records),
      function(a) paste0("sample file \"", lit(a$samples), "\".*", lit(error)),
      seed = done == 0L, files = c(prediction = done, outliers = 0L))
}
record_rows <- list(
  records_row("more records requested than the file holds", rep(good_line(), 3),
              "record 4, age 1 is missing: the sample file holds 3 records, 5 were requested",
              records = 5L, done = 3L),
  records_row("a record without its dispersion", c(good_line(), sub("[^ ]+ $", "", good_line())),
              "record 2, accumulation dispersion is missing", done = 1L),
  records_row("text for an indicator", c(good_line(), record_with(5, "abc")),
              "record 2 (line 2), kind-1 outlier indicator 2 \"abc\" is not a number", done = 1L),
  records_row("a fractional indicator of the last kind", c(good_line(), record_with(12, "0.5")),
              "record 2 (line 2), kind-2 outlier indicator 3 \"0.5\" is not a number", done = 1L),
  records_row("an indicator of the last kind beyond 32 bits", c(good_line(), record_with(12, "99999999999")),
              "record 2 (line 2), kind-2 outlier indicator 3 \"99999999999\" is not a 32-bit integer",
              done = 1L),
  records_row("a lone minus sign", c(good_line(), record_with(8, "-")),
              "record 2 (line 2), kind-1 outlier shift 2 \"-\" is not a number", done = 1L),
  records_row("a number followed by text", c(good_line(), record_with(1, "2.0x")),
              "record 2 (line 2), age 1 \"2.0x\" is not a number", done = 1L),
  records_row("a zero mean", c(good_line(), good_line(mean = 0)),
              "record 2 (line 2), accumulation mean 0.000000 is not a positive number", done = 1L),
  records_row("a negative dispersion", good_line(dispersion = -1.5),
              "record 1 (line 1), accumulation dispersion -1.500000 is not a positive number",
              records = 1L),
  records_row("nan mean", record_with(16, "NaN"),
              "record 1 (line 1), accumulation mean \"NaN\" is not a finite number", records = 1L),
  # Dispersion 1e-6 with mean 1e6: about 8e10 events per metre.
  refusal("predict", "a Poisson count beyond 32 bits",
      three_dates(c(good_line(), good_line(mean = 1e6, dispersion = 1e-6))),
      lit("record 2, interval 1 (dated depths 1 and 2): the number of accumulation events"),
      seed = FALSE, files = c(prediction = 1L, outliers = 0L)))

depth_rows <- list(
  refusal("predict", "missing design depths file",
      function(a, dir) { a$depths <- nowhere(dir); a }, "^Error: can't open design depths file\\."),
  arg_row("predict", "fewer design depths than the count", list(m = 4L),
          function(a) lit(sprintf("design depths file \"%s\": depth 4 is missing: the file holds 3 design depths, 4 were requested",
                                  a$depths))),
  file_row("predict", "empty design depths file", "depths", character(),
           "design depths file .*: depth 1 is missing: the file holds 0 design depths, 3 were requested"),
  file_row("predict", "fewer depths than the count", "depths", c("0", "15"),
           "depth 3 is missing: the file holds 2 design depths, 3 were requested"),
  file_row("predict", "text for a depth", "depths", c("0", "15cm", "30"),
           "depth 2 \\(line 2\\) \"15cm\" is not a number"),
  file_row("predict", "nan depth", "depths", c("0", "-nan", "30"),
           "depth 2 \\(line 2\\) \"-nan\" is not a finite number"),
  file_row("predict", "infinite depth", "depths", c("0", "15", "Infinity"),
           "depth 3 \\(line 3\\) \"Infinity\" is not a finite number"),
  file_row("predict", "a 10 MB depth", "depths", c("0", big("z", 1e7)),
           "depth 2 \\(line 2\\) \"z{40}\\.\\.\\.\" is not a number"),
  file_row("predict", "depths all on one line", "depths", "0 15 30", NA),
  file_row("predict", "depths in descending order", "depths", c("30", "15", "0"), NA))

# Every character argument, as a zero-length vector (.C then passes a null
# array), and the counts and numbers out of range or of the wrong type.
path_args <- list(calibrate = c(curve = "curveFile", dets = "determinationsFile", out = "outputFile"),
                  sedalith = c(curve = "curveFile", dets = "determinationsFile", out = "sampleFile"),
                  predict = c(samples = "sampleFile", dets = "determinationsFile",
                              prediction = "predictionFile", depths = "designDepthsFile",
                              outliers = "outlierFile"))
empty_path_rows <- unlist(lapply(names(path_args), function(entry) {
  lapply(names(path_args[[entry]]), function(field) {
    arg <- path_args[[entry]][[field]]
    refusal(entry, paste("zero-length", arg), function(a, dir) { a[field] <- list(character()); a },
        paste0("^", arg, " must be one file path, not an empty character vector"))
  })
}), recursive = FALSE)

count_row <- function(what, values, error) {
  refusal("sedalith", what, function(a, dir) {
    utils::modifyList(a, c(list(curve = nowhere(dir), dets = nowhere(dir)), values))
  }, error, console = character())
}

max_int <- .Machine$integer.max
arg_rows <- list(
  arg_row("calibrate", "negative count", list(n = -1L), "^determinationCount must be 0 or more, not -1$",
          console = character()),
  arg_row("calibrate", "the largest count", list(n = max_int),
          "record 3, lab code is missing: the file holds 2 determinations, 2147483647 were requested"),
  arg_row("calibrate", "NA count", list(n = NA_integer_), "NAs in foreign function call \\(arg 4\\)",
          no_call = FALSE),
  arg_row("calibrate", "a double count", list(n = 2), "wrong type for argument 4 in call to calibrate",
          no_call = FALSE),
  arg_row("calibrate", "text for the count", list(n = "2"), "wrong type for argument 4 in call to calibrate",
          no_call = FALSE),
  arg_row("calibrate", "a number for a path", list(curve = 1), "wrong type for argument 1 in call to calibrate",
          no_call = FALSE),
  arg_row("calibrate", "NA path", list(dets = NA_character_), "can't open determinations file"),
  arg_row("calibrate", "empty path", list(curve = ""), "can't open calibration file"),
  refusal("calibrate", "output in a missing folder",
      function(a, dir) { a$out <- nowhere(dir); a$dets <- put(dir, "d1", c(header, det_rows[1])); a$n <- 1L; a },
      function(a) paste0("^Error: can't open calibration output file \"", lit(a$out),
                         "\": No such file or directory\\.$"),
      console = reading),
  arg_row("calibrate", "fewer determinations than the count", list(n = 3L),
          "record 3, lab code is missing: the file holds 2 determinations, 3 were requested",
          console = reading[1:2]),
  # Counts are checked before any file is opened: the files are missing.
  count_row("count 1", list(n = 1L), "determinationCount must be at least 2 .*not 1"),
  count_row("count 0", list(n = 0L), "determinationCount must be at least 2.*not 0"),
  count_row("zero report interval", list(report = 0L), "reportInterval must be at least 1, not 0"),
  count_row("negative report interval", list(report = -3L), "reportInterval must be at least 1, not -3"),
  count_row("zero thinning", list(thin = 0L), "thinning must be at least 1, not 0"),
  count_row("thinning -1", list(thin = -1L), "thinning must be at least 1, not -1"),
  arg_row("sedalith", "negative count", list(n = -5L), "determinationCount must be at least 2 .*not -5"),
  arg_row("sedalith", "the largest count", list(n = max_int),
          "record 3, lab code is missing: the file holds 2 determinations, 2147483647 were requested"),
  # The sampler runs no iteration for a count of 0 or less, as for 0.
  arg_row("sedalith", "negative iterations", list(iterations = -1L), NA),
  arg_row("sedalith", "negative thinning", list(thin = -max_int), "thinning must be at least 1, not -2147483647"),
  arg_row("sedalith", "NA burn-in", list(burn_in = NA_integer_), "NAs in foreign function call \\(arg 6\\)",
          no_call = FALSE),
  arg_row("sedalith", "logical thinning", list(thin = TRUE), "wrong type for argument 8 in call to sedalith",
          no_call = FALSE),
  arg_row("sedalith", "sample file in a missing folder", list(out = "/no/such/folder/s.txt"),
          function(a) paste0("^Error: can't open sample file \"", lit(a$out),
                             "\": No such file or directory\\.$"),
          console = reading),
  arg_row("sedalith", "the lowest burn-in", list(burn_in = -max_int), NA),
  arg_row("predict", "zero count", list(n = 0L), "determinationCount must be at least 1, not 0"),
  arg_row("predict", "the largest count", list(n = max_int),
          "record 3, lab code is missing: the file holds 2 determinations, 2147483647 were requested"),
  arg_row("predict", "negative design depth count", list(m = -2L), "designDepthCount must be 0 or more, not -2"),
  arg_row("predict", "design depth count -1", list(m = -1L), "designDepthCount must be 0 or more, not -1"),
  arg_row("predict", "the largest design depth count", list(m = max_int),
          "depth 4 is missing: the file holds 3 design depths, 2147483647 were requested"),
  arg_row("predict", "zero records", list(records = 0L), "recordCount must be at least 1, not 0"),
  arg_row("predict", "negative records", list(records = -3L), "recordCount must be at least 1, not -3"),
  arg_row("predict", "the largest record count", list(records = max_int),
          "record 3, age 1 is missing: the sample file holds 2 records, 2147483647 were requested",
          seed = FALSE, files = NULL),
  arg_row("predict", "nan minimum age", list(minimum_age = NaN), "NA/NaN/Inf in foreign function call \\(arg 8\\)",
          no_call = FALSE),
  arg_row("predict", "infinite minimum age", list(minimum_age = -Inf), "NA/NaN/Inf in foreign function call \\(arg 8\\)",
          no_call = FALSE),
  arg_row("predict", "an integer minimum age", list(minimum_age = 0L), "wrong type for argument 8 in call to predict",
          no_call = FALSE),
  arg_row("predict", "prediction file in a missing folder", list(prediction = "/no/such/folder/p.txt"),
          function(a) paste0("^", lit(sprintf("Error: can't open prediction file \"%s\": No such file or directory.",
                                              a$prediction)))),
  arg_row("predict", "outlier file in a missing folder", list(outliers = "/no/such/folder/o.txt"),
          function(a) paste0("^", lit(sprintf("Error: can't open outlier probability file \"%s\": No such file or directory.",
                                              a$outliers))),
          files = c(prediction = 0L, outliers = NA)),
  arg_row("predict", "no design depths", list(m = 0L), NA),
  arg_row("predict", "fewer records than the file holds", list(records = 1L), NA),
  # The R functions refuse what .C cannot tell apart.
  arg_row("run_calibrate", "zero-length count", list(n = integer()), "`n` must be a single whole number"),
  arg_row("run_calibrate", "two paths", list(curve = c("a", "b")), "`curve_file` must be a single non-empty character string"),
  arg_row("run_calibrate", "a folder as the curve", list(curve = tempdir()), "`curve_file` must be an existing file"),
  refusal("run_calibrate", "missing curve file", function(a, dir) { a$curve <- nowhere(dir); a },
      lit("`curve_file` must be an existing file")),
  refusal("run_calibrate", "missing determinations file", function(a, dir) { a$dets <- nowhere(dir); a },
      lit("`determinations_file` must be an existing file")),
  refusal("run_calibrate", "output in a missing folder", function(a, dir) { a$out <- nowhere(dir); a },
      lit("`output_file` must be a file in an existing folder")),
  arg_row("run_calibrate", "negative count", list(n = -1), lit("`n` must be at least 0, not -1")),
  arg_row("run_calibrate", "fractional count", list(n = 1.5), lit("`n` must be a single whole number")),
  arg_row("run_calibrate", "two counts", list(n = c(1, 2)), lit("`n` must be a single whole number")),
  arg_row("run_sedalith", "fractional iterations", list(iterations = 2.5), "`iterations` must be a single whole number"),
  arg_row("run_sedalith", "negative iterations", list(iterations = -1), "`iterations` must be at least 0, not -1"),
  arg_row("run_sedalith", "a count beyond int", list(n = 2^31), "`n` must be a single whole number"),
  arg_row("run_sedalith", "count 1", list(n = 1), lit("`n` must be at least 2")),
  arg_row("run_sedalith", "fractional burn-in", list(burn_in = 0.5), lit("`burn_in` must be a single whole number")),
  arg_row("run_sedalith", "zero report interval", list(report = 0), lit("`report_interval` must be at least 1")),
  arg_row("run_sedalith", "zero thinning", list(thin = 0), lit("`thinning` must be at least 1")),
  refusal("run_sedalith", "missing determinations file", function(a, dir) { a$dets <- nowhere(dir); a },
      lit("`determinations_file` must be an existing file")),
  arg_row("run_predict", "infinite minimum age", list(minimum_age = Inf), "`minimum_age` must be a single finite number"),
  arg_row("run_predict", "text for the design depth count", list(m = "3"), "`m` must be a single whole number"),
  arg_row("run_predict", "two record counts", list(records = c(1, 2)), "`records` must be a single whole number"),
  arg_row("run_predict", "zero records", list(records = 0), lit("`records` must be at least 1")),
  arg_row("run_predict", "zero count", list(n = 0), lit("`n` must be at least 1")),
  arg_row("run_predict", "fractional design depth count", list(m = 1.5), lit("`m` must be a single whole number")),
  arg_row("run_predict", "NA minimum age", list(minimum_age = NA_real_),
          lit("`minimum_age` must be a single finite number")),
  refusal("run_predict", "missing sample file", function(a, dir) { a$samples <- nowhere(dir); a },
      lit("`sample_file` must be an existing file")),
  refusal("run_predict", "outlier file in a missing folder", function(a, dir) { a$outliers <- nowhere(dir); a },
      lit("`outlier_file` must be a file in an existing folder")))

catalogue <- c(curve_rows, det_rows_cases, sample_rows, record_rows, depth_rows,
               empty_path_rows, arg_rows)

test_that("every bad input is an R error naming what is wrong, with no file left open", {
  for (case in catalogue) check_row(case)
})

test_that("the catalogue reaches every entry point, directly and through R", {
  entries <- vapply(catalogue, `[[`, "", "entry")
  expect_setequal(unique(entries), c("calibrate", "sedalith", "predict",
                                     "run_calibrate", "run_sedalith", "run_predict"))
})

test_that("the core still runs after the whole catalogue", {
  dir <- withr::local_tempdir()
  a <- base_args("predict", dir)
  withr::local_seed(2)
  utils::capture.output(call_entry("predict", a))
  expect_length(readLines(a$prediction), 2)
  expect_identical(readLines(a$outliers)[2:3], c("A-1 0.000 0.000 ", "A-2 0.000 1.000 "))
  a <- utils::modifyList(base_args("sedalith", dir), list(iterations = 20L, report = 5L))
  withr::local_seed(8)
  utils::capture.output(call_entry("sedalith", a))
  expect_length(readLines(a$out), 20)
  expect_identical(parse_determinations_bytes(readBin(a$dets, "raw", 1000), 2)$age,
                   c(1, 2))
})

test_that("an R error met inside the core unwinds the core before R's jump goes on", {
  probe <- function(fun) .Call("sl_unwind_probe", fun, PACKAGE = "sedalith")
  before <- probe(NULL)
  expect_error(probe(function() stop("the call failed")), "the call failed")
  expect_identical(probe(NULL), before + 2L)
  caught <- tryCatch(probe(function() warning("a warning")),
                     warning = function(w) conditionMessage(w))
  expect_identical(caught, "a warning")
  # What R raises when an allocation fails, as it can in any R call a run makes.
  expect_error(probe(function() numeric(2^52)), "cannot allocate")
  expect_identical(probe(NULL), before + 5L)
})

# Extreme values given to the functions users call: each row expects a
# clear error (a pattern), or checks that the answer is sound; a row may
# also expect a warning. No row may give a NaN age.
extreme <- function(what, run, error = NA, check = NULL, warning = NA) {
  list(what = what, run = run, error = error, check = check, warning = warning)
}
short_fit <- function(dates, sampler = "adaptive", ...) {
  fit_chronology(dates, iterations = 500, burn_in = if (sampler == "adaptive") 200 else 100,
                 thinning = 5, seed = 1, sampler = sampler, chains = 1, ...)
}
ordered_ages <- function(prediction) {
  medians <- prediction$summary$median
  all(is.finite(prediction$ages)) && !is.unsorted(medians)
}
base_core <- function() simulate_core(5, seed = 1)
extreme_rows <- list(
  extreme("fit: depths offset by 1e12 cm", function() {
    core <- base_core()
    core$depth <- core$depth + 1e12
    short_fit(core)
  }, error = "^Column `depth` of `dates`: depths must be at most 1e\\+06 cm \\(10 km\\).*Row 1 \\(S-1\\) has 1000000000005"),
  extreme("classic fit: depths offset by 1e12 cm", function() {
    core <- base_core()
    core$depth <- core$depth + 1e12
    short_fit(core, "classic")
  }, error = "depths must be at most 1e\\+06 cm"),
  extreme("predict at the default depths of a fit 1e12 cm down", function() {
    fit <- short_fit(base_core())
    fit$dates$depth <- fit$dates$depth + 1e12
    predict(fit)
  }, error = "dated depth 1 \\(1e\\+12 cm\\) lies beyond the supported range of -1000000 to 1000000 cm"),
  extreme("predict far below the deepest date", function() {
    predict(short_fit(base_core()), depths = c(10, 2e6), seed = 1)
  }, warning = "At 2e\\+06 cm, [0-9]+ simulated ages lie beyond the reach",
  check = function(p) all(is.finite(p$ages[, 1])) && all(is.na(p$ages[, 2])) &&
    !any(is.nan(p$ages))),
  extreme("fit and predict: depths in micrometres", function() {
    core <- base_core()
    core$depth <- core$depth * 1e-4
    fits <- list(short_fit(core), short_fit(core, "classic"))
    lapply(fits, function(fit) predict(fit, seed = 1, minimum_age = -100))
  }, check = function(p) {
    all(vapply(p, ordered_ages, logical(1))) &&
      identical(length(p[[1]]$depths), 126L)
  }),
  extreme("fit: an error of 1e200 years", function() {
    core <- base_core()
    core$error[2] <- 1e200
    short_fit(core)
  }, error = "^Column `error` of `dates`: errors must be at most 1e\\+06 years.*Row 2 \\(S-2\\) has 1e\\+200"),
  extreme("fit: errors of 1e-200 years", function() {
    core <- base_core()
    core$error <- 1e-200
    list(short_fit(core), short_fit(core, "classic"))
  }, check = function(fits) {
    all(vapply(fits, function(f) all(is.finite(f$ages)), logical(1)))
  }),
  extreme("combine_dates: errors of 1e200", function() {
    combine_dates(c(1000, 1010), c(1e200, 1e200))
  }, check = function(x) {
    isTRUE(all.equal(x$age, 1005)) && isTRUE(all.equal(x$error, 1e200 / sqrt(2))) &&
      identical(x$consistent, TRUE)
  }),
  extreme("combine_dates: errors of 1e-200", function() {
    combine_dates(c(1000, 1010), c(1e-200, 1e-200))
  }, warning = "fail the consistency test at the 5% level: T = Inf",
  check = function(x) {
    isTRUE(all.equal(x$age, 1005)) && isTRUE(all.equal(x$error, 1e-200 / sqrt(2))) &&
      identical(x$consistent, FALSE) && identical(x$p_value, 0)
  }),
  extreme("combine_dates: errors of 1e-200 and 1e200", function() {
    combine_dates(c(1000, 1010), c(1e-200, 1e200))
  }, check = function(x) {
    identical(x$age, 1000) && identical(x$error, 1e-200) && identical(x$consistent, TRUE)
  }),
  extreme("calibrate_dates: an error of 1e200", function() {
    calibrate_dates(c(2450, 3000), c(35, 1e200), seed = 1)
  }, error = "^`error` must be at most 1e\\+06 years, but date 2 is 1e\\+200"),
  extreme("calibrate_dates: a reservoir error of 1e200", function() {
    calibrate_dates(2450, 35, reservoir_error = 1e200, seed = 1)
  }, error = "^`reservoir_error` must be at most 1e\\+06 years"),
  extreme("calibrate_dates: an error of 1e-200", function() {
    calibrate_dates(2450, 1e-200, seed = 1)
  }, check = function(x) {
    all(is.finite(x$samples)) &&
      all(stats::quantile(x$samples, c(0.025, 0.975)) > 2340) &&
      all(stats::quantile(x$samples, c(0.025, 0.975)) < 2720)
  }),
  extreme("simulate_core: an error of 1e300", function() {
    simulate_core(3, error = 1e300, seed = 1)
  }, error = "^`error` must be at most 1e\\+06 years, but date 1 is 1e\\+300"),
  extreme("simulate_core: depths offset by 1e12 cm", function() {
    simulate_core(3, depth = 1e12 + 1:3, seed = 1)
  }, error = "^`depth` must be 3 finite depths from 0 to 1e\\+06 cm"),
  extreme("calibrate_dates: ages at both ends of the curves", function() {
    calibrate_dates(c(0, 21700, 50000), c(30, 100, 1000), seed = 1)
  }, warning = "the calibrated ages of date 3 reach the old end of the curve at 55000 cal BP",
  check = function(x) {
    all(is.finite(x$samples)) && min(x$samples) >= -5.5 &&
      max(x$samples) <= 55000.5 && max(x$samples[, 2]) > 26000
  }),
  extreme("fit and predict: dates at both ends of the curve", function() {
    dates <- data.frame(id = paste0("E-", 1:4), age = c(20, 5000, 12000, 21400),
                        error = c(30, 40, 60, 150), depth = c(1, 50, 100, 150))
    fits <- list(short_fit(dates), short_fit(dates, "classic"))
    lapply(fits, function(fit) {
      list(ages = range(fit$ages), prediction = predict(fit, seed = 1, minimum_age = -70))
    })
  }, check = function(x) {
    # Each within its sampler's range: the adaptive one reads the curve to
    # 55000 cal BP for a date whose likelihood reaches past 26000.
    all(mapply(function(f, last) {
      f$ages[1] >= -5 && f$ages[2] <= last && ordered_ages(f$prediction)
    }, x, c(55000, 26000)))
  }))

test_that("extreme values get a clear error or a sound answer, never NaN ages", {
  for (case in extreme_rows) {
    warnings <- character()
    outcome <- tryCatch(
      withCallingHandlers(list(value = case$run()), warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      }),
      error = function(e) list(error = conditionMessage(e)))
    if (!is.na(case$error)) {
      expect(!is.null(outcome$error) && grepl(case$error, outcome$error),
             sprintf("%s: the error\n  %s\ndoes not match\n  %s", case$what,
                     if (is.null(outcome$error)) "(none)" else outcome$error,
                     case$error))
      next
    }
    expect(is.null(outcome$error),
           sprintf("%s: expected an answer, got the error: %s", case$what,
                   substr(outcome$error, 1, 300)))
    if (!is.null(outcome$error)) next
    expect(isTRUE(case$check(outcome$value)),
           sprintf("%s: the answer fails its check", case$what))
    expected <- if (is.na(case$warning)) character() else case$warning
    expect(length(warnings) == length(expected) &&
             all(mapply(grepl, expected, warnings)),
           sprintf("%s: warnings\n  %s\nexpected\n  %s", case$what,
                   paste(warnings, collapse = "\n  "),
                   paste(expected, collapse = "\n  ")))
  }
})
