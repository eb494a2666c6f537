# What is at the paths a call writes for the user, and so how each is
# written. Nothing there, or a regular file the user may write: a
# temporary file renamed over it, a file written over keeping its
# permissions. A FIFO or a device: written directly, as any program
# writing to it would (a rename would put a regular file in its place). A
# symbolic link: followed, and its target written by these rules, the link
# kept. A file no one may write is refused, also for root, whom the system
# lets replace it. An output that is one of the call's inputs, or another
# of its outputs, is refused before anything is written.

# The kind of file at each path ("absent", "file", "folder", "fifo",
# "character device", "block device", "socket", "other", or "unknown"
# where the system could not look), its device and inode as one string
# (NA where there is no file or the system gives no inodes) and its
# permission bits (NA where there is no file).
file_status <- function(paths) {
  status <- .Call("sl_file_status", enc2native(as.character(paths)),
                  PACKAGE = "sedalith")
  status$id[grepl(":0$", status$id)] <- NA_character_
  status
}

# The file that `path` leads to: its symbolic links followed, also to a
# file that does not exist yet; a path that is no link is itself.
link_target <- function(path) {
  for (step in 1:40) {
    to <- Sys.readlink(path)
    if (is.na(to) || !nzchar(to)) break
    path <- if (grepl("^(/|[A-Za-z]:)", to)) to else file.path(dirname(path), to)
  }
  path
}

# How each of `paths` (expanded) is written: `target`, the file written
# (the path, or its link's target), `direct` (written in place rather than
# renamed over) and `mode` (the permission bits a file written over keeps,
# NA for a new file). Stops, naming the path and, if given, what it is
# for, where the file may not be written.
output_plan <- function(paths, what = NULL) {
  targets <- vapply(paths, link_target, "", USE.NAMES = FALSE)
  status <- file_status(targets)
  present <- !status$kind %in% c("absent", "unknown")
  named <- function(path) {
    sprintf("%s\"%s\"", if (is.null(what)) "" else paste0(what, " "), path)
  }
  folder <- status$kind == "folder"
  if (any(folder)) {
    stop(sprintf("Could not write %s: it is a folder.", named(paths[folder][1])),
         call. = FALSE)
  }
  # A file the user may not write stays so, though its folder would let
  # the rename replace it. Root may write any file: for root, a file with
  # no write permission for anyone is as read-only as for its owner.
  locked <- present &
    (file.access(targets, 2) != 0 | bitwAnd(status$mode, strtoi("222", 8L)) == 0)
  if (any(locked)) {
    stop(sprintf("Could not write %s: Permission denied.",
                 named(paths[locked][1])), call. = FALSE)
  }
  regular <- status$kind == "file"
  list(target = targets, direct = present & !regular,
       mode = ifelse(regular, bitwAnd(status$mode, strtoi("777", 8L)),
                     NA_integer_))
}

# Stops, naming both arguments, where an output is one of the inputs or
# another of the outputs. `outputs` and `inputs` are paths named by their
# arguments. Files are compared as files (device and inode), so that `a`
# and `./a`, symbolic and hard links meet; outputs not there yet by their
# full paths. A character device (the null device) may take several.
check_distinct_files <- function(outputs, inputs = character()) {
  paths <- c(outputs, inputs)
  targets <- vapply(path.expand(paths), link_target, "", USE.NAMES = FALSE)
  status <- file_status(targets)
  full <- file.path(normalizePath(dirname(targets), mustWork = FALSE),
                    basename(targets))
  key <- ifelse(is.na(status$id), full, status$id)
  for (i in seq_along(outputs)) {
    if (status$kind[i] == "character device") next
    for (j in setdiff(seq_along(paths), seq_len(i))) {
      if (key[i] != key[j]) next
      consequence <- if (j <= length(outputs)) {
        "one output would replace the other"
      } else {
        "writing the output would destroy the input"
      }
      stop(sprintf(paste0("`%s` and `%s` are the same file \"%s\": %s. Give ",
                          "`%s` a path of its own."),
                   names(paths)[i], names(paths)[j], paths[i], consequence,
                   names(paths)[i]), call. = FALSE)
    }
  }
  invisible()
}
