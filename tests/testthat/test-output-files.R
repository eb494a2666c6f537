# The catalogue of what every writer of users' files does with what is
# already at the path: nothing, a regular file (its permissions kept), a
# read-only file (refused, also for root), a FIFO or a device (written in
# place), a symbolic link (its target written, the link kept), and one of
# the call's own inputs or outputs under another name (refused, naming both
# arguments). Cases that could hang (a FIFO) run in a child process.

skip_on_os("windows")

writer_fit <- local({
  made <- NULL
  function() {
    if (is.null(made)) {
      fit <- small_fit(n = 3, iterations = 300, burn_in = 50, thinning = 1)
      made <<- list(fit = fit, prediction = predict(fit, seed = 1))
    }
    made
  }
})

# Each writer as a call that writes `path`, from the inputs made in `dir`
# by `inputs` (paths by argument name) and the fit `made`: `output` the
# argument `path` is, `input` the input the same-file rows name by another
# path, `lines` the lines a written file holds. Writer functions use only
# the package, so that they run in a child process as they are.
writers <- list(
  report = list(
    output = "file", lines = NA,
    inputs = function(dir) list(),
    write = function(path, a, made) {
      sedalith::report(made$fit, path, prediction = made$prediction)
    }),
  prepare_curve = list(
    output = "file", input = "curve", lines = 26006L,
    inputs = function(dir) {
      path <- file.path(dir, "curve.txt")
      curve <- sedalith::curve_values("intcal20")
      utils::write.table(curve[curve$cal <= 30000, 1:3], path,
                         row.names = FALSE, col.names = FALSE)
      list(curve = path)
    },
    write = function(path, a, made) sedalith::prepare_curve(a$curve, path)),
  run_calibrate = list(
    output = "output_file", input = "determinations_file", lines = 89999L,
    inputs = function(dir) list(determinations_file = put(dir, "dets.txt", c(header, det_rows))),
    write = function(path, a, made) {
      sedalith::run_calibrate(sedalith::curve_file("intcal20"),
                              a$determinations_file, path, 2, quiet = TRUE)
    }),
  run_sedalith = list(
    output = "sample_file", input = "determinations_file", lines = 10L,
    inputs = function(dir) list(determinations_file = put(dir, "dets.txt", c(header, det_rows))),
    write = function(path, a, made) {
      sedalith::run_sedalith(sedalith::curve_file("intcal20"),
                             a$determinations_file, path, 2, 10, -1, 5, 1,
                             quiet = TRUE)
    }),
  run_predict = list(
    output = "prediction_file", input = "design_depths_file", lines = 2L,
    other = "outlier_file",
    inputs = function(dir) {
      list(sample_file = put(dir, "samples.txt", rep(sample_row, 2)),
           determinations_file = put(dir, "dets.txt", c(header, det_rows)),
           design_depths_file = put(dir, "depths.txt", c("0", "15", "30")),
           outlier_file = file.path(dir, "outliers.txt"))
    },
    write = function(path, a, made) {
      sedalith::run_predict(a$sample_file, a$determinations_file, path, 2,
                            a$design_depths_file, 3, 2, -0.07, a$outlier_file,
                            quiet = TRUE)
    }),
  sample_file = list(
    output = "path", lines = function(made) nrow(made$fit$ages),
    inputs = function(dir) list(),
    write = function(path, a, made) {
      utils::getFromNamespace("write_sample_file", "sedalith")(made$fit, path)
    }))

file_kind <- function(path) sedalith:::file_status(path)$kind
file_mode <- function(path) format(file.info(path)$mode)
new_file_mode <- format(as.octmode(bitwAnd(strtoi("666", 8L),
                                           bitwNot(strtoi(Sys.umask(), 8L)))))

# Runs `write` in a child process while a second one reads the FIFO at
# `path`; gives the lines read, or NULL where nothing came within the time.
write_to_fifo <- function(write, path, a, made) {
  environment(write) <- globalenv()
  reader <- callr::r_bg(function(path) readLines(path), list(path))
  on.exit(reader$kill(), add = TRUE)
  writer <- callr::r_bg(function(write, path, a, made, lib) {
    .libPaths(lib)
    options(sedalith.check = FALSE)
    write(path, a, made)
    "written"
  }, list(write = write, path = path, a = a, made = made, lib = .libPaths()))
  on.exit(writer$kill(), add = TRUE)
  reader$wait(60 * 1000)
  if (reader$is_alive()) return(NULL)
  writer$wait(60 * 1000)
  expect_identical(writer$get_result(), "written")
  reader$get_result()
}

# The rows: what is put at the path, and what the write must leave.
#   setup   function(path, dir, a) making what is at `path` (or giving the
#           path to write instead), before the call
#   error   pattern of the error, a function of the row's path and the
#           writer; NA: the call must write
#   check   function(path, target, lines) of what must hold afterwards
kinds <- list(
  list(what = "no file yet", setup = function(path, dir, a) path, error = NA,
       check = function(path) {
         expect_identical(file_mode(path), new_file_mode)
       }),
  list(what = "a regular 0644 file", error = NA,
       setup = function(path, dir, a) {
         writeLines("old", path)
         Sys.chmod(path, "0644", use_umask = FALSE)
         path
       },
       check = function(path) expect_identical(file_mode(path), "644")),
  list(what = "a private 0600 file keeps its mode", error = NA,
       setup = function(path, dir, a) {
         writeLines("old", path)
         Sys.chmod(path, "0600", use_umask = FALSE)
         path
       },
       check = function(path) expect_identical(file_mode(path), "600")),
  list(what = "a read-only 0444 file is refused",
       setup = function(path, dir, a) {
         writeLines("old", path)
         Sys.chmod(path, "0444", use_umask = FALSE)
         path
       },
       error = function(path, w) sprintf("Could not write .*\"%s\": Permission denied\\.$", lit(path)),
       check = function(path) {
         expect_identical(readLines(path), "old")
         expect_identical(file_mode(path), "444")
       }),
  list(what = "a symbolic link to a private file keeps the link", error = NA,
       setup = function(path, dir, a) {
         target <- file.path(dir, "target.txt")
         writeLines("old", target)
         Sys.chmod(target, "0600", use_umask = FALSE)
         file.symlink("target.txt", path)
         path
       },
       check = function(path) {
         expect_identical(Sys.readlink(path), "target.txt")
         expect_identical(file_mode(file.path(dirname(path), "target.txt")), "600")
       }),
  list(what = "a character device is written in place", error = NA, device = TRUE,
       setup = function(path, dir, a) {
         skip_if_not(identical(Sys.info()[["effective_user"]], "root"),
                     "only root makes a device node")
         made <- system2("mknod", c(shQuote(path), "c", "1", "3"),
                         stdout = FALSE, stderr = FALSE)
         skip_if(made != 0 || file_kind(path) != "character device",
                 "no device node can be made here")
         Sys.chmod(path, "0666", use_umask = FALSE)
         path
       },
       check = function(path) {
         expect_identical(file_kind(path), "character device")
       }),
  list(what = "the same file as an input, through ./",
       setup = function(path, dir, a) file.path(dirname(a[[1]]), ".", basename(a[[1]])),
       error = function(path, w) sprintf("^`%s` and `%s` are the same file", w$output, w$input),
       check = function(path) NULL),
  list(what = "the same file as an input, through a symbolic link",
       setup = function(path, dir, a) {
         file.symlink(a[[1]], path)
         path
       },
       error = function(path, w) sprintf("^`%s` and `%s` are the same file", w$output, w$input),
       check = function(path) NULL))

test_that("every writer writes over what is at the path as the user meant", {
  made <- writer_fit()
  for (name in names(writers)) {
    w <- writers[[name]]
    for (kind in kinds) {
      label <- paste0(name, ": ", kind$what)
      if (grepl("same file", kind$what) && is.null(w[["input"]])) next
      dir <- withr::local_tempdir()
      a <- w$inputs(dir)
      aliased <- if (is.null(w[["input"]])) list() else a[w[["input"]]]
      path <- tryCatch(kind$setup(file.path(dir, "out.txt"), dir, aliased),
                       skip = function(e) NULL)
      if (is.null(path)) next
      before <- if (length(aliased)) unname(tools::md5sum(aliased[[1]]))
      error <- tryCatch({
        w$write(path, a, made)
        NULL
      }, error = conditionMessage)
      if (identical(kind$error, NA)) {
        expect(is.null(error), sprintf("%s: expected a write, got: %s", label, error))
        lines <- if (is.function(w$lines)) w$lines(made) else w$lines
        if (!isTRUE(kind$device) && !is.na(lines)) {
          expect(identical(length(readLines(path)), lines),
                 sprintf("%s: the file holds %d lines, not %d", label,
                         length(readLines(path)), lines))
        }
      } else {
        pattern <- kind$error(path, w)
        expect(!is.null(error) && grepl(pattern, error),
               sprintf("%s: the error\n  %s\ndoes not match\n  %s", label,
                       if (is.null(error)) "(none)" else error, pattern))
      }
      if (length(aliased)) {
        expect(identical(unname(tools::md5sum(aliased[[1]])), before),
               sprintf("%s: the input was changed", label))
      }
      kind$check(path)
      expect(!any(grepl("[.]partial$", list.files(dir, all.files = TRUE))),
             sprintf("%s: a temporary file was left", label))
    }
  }
})

test_that("a FIFO is written in place, for a reader at its other end", {
  skip_if(Sys.which("mkfifo") == "", "no mkfifo")
  made <- writer_fit()
  for (name in names(writers)) {
    w <- writers[[name]]
    dir <- withr::local_tempdir()
    a <- w$inputs(dir)
    path <- file.path(dir, "out.fifo")
    system2("mkfifo", shQuote(path))
    # Through a link to the FIFO, for one of the writers.
    if (name == "run_sedalith") {
      file.symlink("out.fifo", file.path(dir, "link"))
      path <- file.path(dir, "link")
    }
    lines <- write_to_fifo(w$write, path, a, made)
    expect(!is.null(lines), sprintf("%s: nothing came through the FIFO", name))
    expected <- if (is.function(w$lines)) w$lines(made) else w$lines
    if (!is.na(expected)) expect_identical(length(lines), expected, label = name)
    if (name == "report") expect_identical(lines[1], "<!DOCTYPE html>")
    expect_identical(file_kind(path), "fifo", label = name)
  }
})

test_that("two outputs of one call that are one file are refused, naming both", {
  dir <- withr::local_tempdir()
  a <- writers$run_predict$inputs(dir)
  writeLines("old", a$outlier_file)
  for (path in c(file.path(dir, ".", "outliers.txt"),
                 file.path(dir, "link"))) {
    if (basename(path) == "link") file.symlink(a$outlier_file, path)
    expect_error(writers$run_predict$write(path, a, NULL),
                 "^`prediction_file` and `outlier_file` are the same file")
  }
  # Both outputs not there yet, one named through ./ .
  a$outlier_file <- file.path(dir, "new.txt")
  expect_error(writers$run_predict$write(file.path(dir, ".", "new.txt"), a, NULL),
               "one output would replace the other")
  expect_identical(readLines(file.path(dir, "outliers.txt")), "old")
  expect_false(file.exists(a$outlier_file))
  # A hard link is the same file too.
  file.link(a$determinations_file, file.path(dir, "hard"))
  expect_error(run_calibrate(curve_file("intcal20"), a$determinations_file,
                             file.path(dir, "hard"), 2, quiet = TRUE),
               "`output_file` and `determinations_file` are the same file")
  curve <- file.path(dir, "curve.txt")
  file.copy(curve_file("intcal20"), curve)
  file.link(curve, file.path(dir, "curve-link"))
  expect_error(run_sedalith(curve, a$determinations_file, file.path(dir, "curve-link"),
                            2, 10, -1, 5, 1, quiet = TRUE),
               "^`sample_file` and `curve_file` are the same file")
  expect_identical(file_md5(curve), file_md5(curve_file("intcal20")))
})
