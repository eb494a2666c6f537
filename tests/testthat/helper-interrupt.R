# A separate R session with sedalith attached from `lib` and its
# convergence check off, closed when the calling function (or test) ends.
sedalith_session <- function(lib = .libPaths(), envir = parent.frame()) {
  session <- callr::r_session$new(wait = TRUE)
  withr::defer(session$close(), envir = envir)
  session$run(function(lib) {
    .libPaths(lib)
    library(sedalith)
    options(sedalith.check = FALSE)
  }, list(lib = lib))
  session
}

# Runs `fun(...)` in a separate R session, sends it SIGINT (Ctrl-C) after
# `after` seconds, and reports how long the session took to come back,
# which files it still holds open afterwards and which files its
# temporary folder holds (the bundled IntCal20 curve prepared before).
interrupt_in_child <- function(fun, args = list(), after = 1, lib = .libPaths()) {
  session <- sedalith_session(lib)
  session$run(function() curve_file("intcal20"))
  open_files <- function() {
    fds <- list.files("/proc/self/fd", full.names = TRUE)
    targets <- suppressWarnings(Sys.readlink(fds))
    targets <- targets[startsWith(targets, "/") & !grepl("callr-", targets)]
    sort(targets)
  }
  temp_files <- function() {
    files <- list.files(tempdir(), all.files = TRUE, recursive = TRUE,
                        include.dirs = TRUE, no.. = TRUE)
    sort(files[!grepl("callr-", files)])
  }
  before <- session$run(open_files)
  temp_before <- session$run(temp_files)
  # The child reports an interrupt condition as the value "interrupted".
  session$call(function(fun, args) {
    tryCatch({
      do.call(fun, args)
      "finished"
    }, interrupt = function(e) "interrupted")
  }, list(fun = fun, args = args))
  Sys.sleep(after)
  started <- Sys.time()
  session$interrupt()
  session$poll_process(10000)
  returned_after <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  result <- session$read()$result
  after_files <- session$run(open_files)
  temp_after <- session$run(temp_files)
  alive <- session$run(function() 1 + 1)
  list(result = result, seconds = returned_after, before = before,
       after = after_files, temp_before = temp_before,
       temp_after = temp_after, alive = identical(alive, 2))
}

# The child saw the interrupt, came back within about a second, still
# answers, holds no file it did not hold before the run, and its
# temporary folder holds what it held before.
expect_stopped_cleanly <- function(res, label = NULL) {
  expect_identical(res$result, "interrupted", label = label)
  expect_lt(res$seconds, 2, label = label)
  expect_true(res$alive, label = label)
  expect_identical(res$after, res$before, label = label)
  expect_identical(res$temp_after, res$temp_before, label = label)
}

# Runs `fun(...)` in a separate R process and kills it (SIGKILL, as
# kill -9 does) after `after` seconds.
kill_in_child <- function(fun, args = list(), after = 1, lib = .libPaths()) {
  process <- callr::r_bg(function(fun, args, lib) {
    .libPaths(lib)
    library(sedalith)
    options(sedalith.check = FALSE)
    do.call(fun, args)
  }, list(fun = fun, args = args, lib = lib))
  on.exit(process$kill(), add = TRUE)
  Sys.sleep(after)
  expect_true(process$is_alive())
  process$kill()
  process$wait(5000)
  invisible(process$get_exit_status())
}
