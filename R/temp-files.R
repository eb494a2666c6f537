# Files and folders that runs write: a folder of each run's own, text files
# written under a temporary name and renamed into place, and errors that
# name the file or folder that could not be written and why.

# The session's temporary folder, made anew by R if something has removed
# it. A folder that is there but cannot be written is kept: the write that
# follows says what failed and why.
session_temp_folder <- function() {
  folder <- tempdir()
  if (dir.exists(folder)) return(folder)
  tryCatch(tempdir(check = TRUE), error = function(e) folder)
}

# A new folder for one run, in the session's temporary folder unless told
# otherwise; the caller removes it (on.exit). Its name holds the process
# id and a random part: forked workers share the temporary folder and
# start from the same state of tempfile()'s generator, so the process id
# keeps their names apart, and a name that is taken is passed over.
run_folder <- function(what, parent = session_temp_folder()) {
  reason <- NULL
  for (attempt in 1:100) {
    folder <- tempfile(sprintf("sedalith-%s-%d-", what, Sys.getpid()),
                       tmpdir = parent)
    reason <- NULL
    made <- withCallingHandlers(
      dir.create(folder),
      warning = function(w) {
        reason <<- conditionMessage(w)
        invokeRestart("muffleWarning")
      })
    if (made) return(folder)
    # Taken by another process in the meantime: try another name.
    if (!file.exists(folder)) break
  }
  stop(sprintf(paste0("Could not create the temporary folder \"%s\"%s. The ",
                      "runs of sedalith write their files in a folder of ",
                      "their own inside the session's temporary folder \"%s\"; ",
                      "make it writable, or start R with TMPDIR set to a ",
                      "writable folder."),
               folder, file_failure_reason(reason, "dir"), parent),
       call. = FALSE)
}

# ": Permission denied" from the warning of a failed file operation, or ""
# when there is none.
file_failure_reason <- function(message, kind = c("file", "dir", "rename")) {
  kind <- match.arg(kind)
  if (is.null(message) || !nzchar(message)) return("")
  reason <- switch(kind,
    # "cannot open file '...': Permission denied"
    file = sub("^cannot open file '.*': ", "", message),
    # "cannot create dir '...', reason 'Permission denied'"
    dir = , rename = sub("^.*, reason '(.*)'$", "\\1", message))
  paste0(": ", reason)
}

# A connection open for writing `path` in binary mode, or an error that
# names the file (`shown`, where `path` is its temporary copy), says what
# it is for and why it could not be opened.
open_output_file <- function(path, what, shown = path) {
  reason <- NULL
  con <- withCallingHandlers(
    tryCatch(file(path, open = "wb"), error = function(e) NULL),
    warning = function(w) {
      reason <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  if (is.null(con)) {
    stop(sprintf("Could not write %s \"%s\"%s.", what, shown,
                 file_failure_reason(reason, "file")), call. = FALSE)
  }
  con
}

# Writes lines of text, each ended by a newline, to `path`. A write that
# fails (a full disk, a file-size limit) is an error that names the file
# and the reason, also when only the closing of the file finds it, where
# R itself would only warn.
write_text_file <- function(lines, path, what, shown = path) {
  con <- open_output_file(path, what, shown)
  closed <- FALSE
  on.exit(if (!closed) suppressWarnings(close(con)))
  fail <- function(message) {
    stop(sprintf("Could not write %s \"%s\": %s.", what, shown,
                 connection_failure_reason(message)), call. = FALSE)
  }
  tryCatch(writeLines(lines, con, sep = "\n", useBytes = TRUE),
           error = function(e) fail(conditionMessage(e)))
  problem <- NULL
  closed <- TRUE
  withCallingHandlers(close(con), warning = function(w) {
    problem <<- conditionMessage(w)
    invokeRestart("muffleWarning")
  })
  if (!is.null(problem)) fail(problem)
  invisible(path)
}

# "No space left on device" from "Error writing to connection:  No space
# left on device" or "Problem closing connection:  ...".
connection_failure_reason <- function(message) {
  reason <- trimws(sub("^[^:]*:", "", message))
  if (nzchar(reason)) reason else message
}

# Writes lines of text to `path` so that no reader ever sees part of it:
# first to a temporary file of this process in the same folder, then
# renamed over `path` in one step, or written in place where `path` is a
# FIFO or a device (output_plan()). The temporary file is removed on every
# path out.
write_text_file_atomic <- function(lines, path, what) {
  with_output_files(path, function(partial) {
    write_text_file(lines, partial, what, shown = path)
  }, what = what)
  invisible(path)
}

# Runs `write(partials)`, a function that writes the files `paths` by
# the temporary names `partials` it is given, each in the folder of its
# file, and then renames them into place: a user's file is either the
# whole result or untouched. A FIFO, a device or a link to one is written
# in place, under its own name; a link to a file has its target written
# (output_plan()). The temporary files are removed on every path out
# (error, interrupt); in messages they are named by the files they stand
# for, and so is the file refused, with `what` it is for when given.
# Returns what `write` returns.
with_output_files <- function(paths, write, what = NULL) {
  paths <- path.expand(paths)
  plan <- output_plan(paths, what)
  partials <- vapply(seq_along(paths), function(i) {
    if (plan$direct[i]) return(paths[i])
    tempfile(sprintf(".%s.%d-", basename(plan$target[i]), Sys.getpid()),
             tmpdir = dirname(plan$target[i]), fileext = ".partial")
  }, character(1))
  renamed <- !plan$direct
  on.exit(unlink(partials[renamed & file.exists(partials)]), add = TRUE)
  shown <- function(message) {
    for (i in which(renamed)) {
      message <- gsub(partials[i], paths[i], message, fixed = TRUE)
    }
    message
  }
  result <- tryCatch(write(partials), error = function(e) {
    stop(shown(conditionMessage(e)), call. = FALSE)
  })
  for (i in which(renamed)) {
    # A file written over keeps its permissions; a new one has those of
    # the user's umask.
    if (!is.na(plan$mode[i])) {
      Sys.chmod(partials[i], as.octmode(plan$mode[i]), use_umask = FALSE)
    }
    reason <- NULL
    moved <- withCallingHandlers(
      file.rename(partials[i], plan$target[i]),
      warning = function(w) {
        reason <<- conditionMessage(w)
        invokeRestart("muffleWarning")
      })
    if (!moved) {
      stop(sprintf("Could not write %s\"%s\": renaming \"%s\" to it failed%s.",
                   if (is.null(what)) "" else paste0(what, " "), paths[i],
                   partials[i], file_failure_reason(reason, "rename")),
           call. = FALSE)
    }
  }
  result
}
