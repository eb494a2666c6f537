# Runs `fun(...)` in a separate R session, sends it SIGINT (Ctrl-C) after
# `after` seconds, and reports how long the session took to come back and
# which files it still holds open afterwards.
interrupt_in_child <- function(fun, args = list(), after = 1, lib = .libPaths()) {
  session <- callr::r_session$new(wait = TRUE)
  on.exit(session$close(), add = TRUE)
  session$run(function(lib) {
    .libPaths(lib)
    library(sedalith)
  }, list(lib = lib))
  open_files <- function() {
    fds <- list.files("/proc/self/fd", full.names = TRUE)
    targets <- suppressWarnings(Sys.readlink(fds))
    targets <- targets[startsWith(targets, "/") & !grepl("callr-", targets)]
    sort(targets)
  }
  before <- session$run(open_files)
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
  alive <- session$run(function() 1 + 1)
  list(result = result, seconds = returned_after, before = before,
       after = after_files, alive = identical(alive, 2))
}

# The child saw the interrupt, came back within about a second, still
# answers, and holds no file it did not hold before the run.
expect_stopped_cleanly <- function(res) {
  expect_identical(res$result, "interrupted")
  expect_lt(res$seconds, 2)
  expect_true(res$alive)
  expect_identical(res$after, res$before)
}
