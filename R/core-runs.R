# The fits of many cores as independent runs: each core on a random number
# stream of its own, given by the seed and the core's position alone, so
# that a fit is the same whatever the plan, the number of workers, the
# grouping of cores into futures, or whether it was fitted in an earlier,
# interrupted call. A core that fails, or whose worker dies, leaves its
# error in its slot and the others go on.

# The start of the cores' streams, made as future.apply's `future.seed`
# makes it: with a seed, set.seed(seed) on the L'Ecuyer-CMRG generator,
# the session's random numbers left as they were; with none, a state of
# that generator seeded from the session's stream, which then moves on by
# one draw, so that calls in a row draw other streams.
chronology_stream_start <- function(seed) {
  saved <- save_generator()
  if (!is.null(seed)) {
    on.exit(restore_generator(saved))
    RNGkind("L'Ecuyer-CMRG", "Inversion", "Rejection")
    set.seed(seed)
    return(get(".Random.seed", envir = globalenv(), inherits = FALSE))
  }
  if (saved$had && identical(saved$kinds[1], "L'Ecuyer-CMRG")) {
    start <- saved$seed
  } else {
    RNGkind("L'Ecuyer-CMRG")
    start <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
    restore_generator(saved)
  }
  sample.int(1L, 1L)
  start
}

# The stream of each of `count` cores from `start`: core i draws from the
# first substream of the i-th stream.
chronology_core_streams <- function(start, count) {
  streams <- vector("list", count)
  for (i in seq_len(count)) {
    streams[[i]] <- parallel::nextRNGSubStream(start)
    start <- parallel::nextRNGStream(start)
  }
  streams
}

# Fits the cores numbered `todo` and hands each result to keep(i, result)
# as soon as it is known: a fit, or for a core that failed its error.
# On a plan that runs futures in this process the cores are fitted here,
# one after the other, so that an interrupt stops the call at once.
# Otherwise the cores go out as futures, in chunks of about `scheduling`
# per worker, never more at once than there are workers; a chunk whose
# worker died is sent out again one core per future, and a single core
# whose worker died holds the error that says so.
chronology_run_cores <- function(cores, todo, streams, settings, quiet,
                                 scheduling, keep) {
  if (!length(todo)) return(invisible())
  labels <- names(cores)
  if (futures_in_process()) {
    for (i in todo) {
      keep(i, with_stream(streams[[i]], function(i) {
        chronology_fit_core(cores[[i]], settings, quiet)
      }, i))
    }
    return(invisible())
  }
  # For the tests: the core whose fit kills its own worker process.
  victim <- getOption("sedalith.test_kill_core")
  kill <- if (!is.null(victim)) list(core = victim, main = Sys.getpid())
  workers <- future::nbrOfWorkers()
  if (!is.finite(workers)) workers <- length(todo)
  pieces <- min(length(todo), max(1, ceiling(workers * scheduling)))
  queue <- lapply(parallel::splitIndices(length(todo), pieces),
                  function(k) todo[k])
  running <- list()
  launch <- function(chunk) {
    tables <- cores[chunk]
    named <- labels[chunk]
    own <- streams[chunk]
    # The worker finds the function in its own copy of the package.
    future <- tryCatch(
      future::future(
        get("chronology_fit_chunk", envir = asNamespace("sedalith"))(
          tables, own, settings, quiet, named, kill),
        globals = list(tables = tables, own = own, settings = settings,
                       quiet = quiet, named = named, kill = kill),
        packages = "sedalith", seed = own[[1]],
        label = paste("sedalith:", paste(named, collapse = ", "))),
      error = function(e) e)
    if (inherits(future, "error")) {
      for (i in chunk) keep(i, worker_error(labels[i], future, "launch"))
    } else {
      running[[length(running) + 1L]] <<- list(future = future, chunk = chunk)
    }
  }
  collect <- function(run) {
    chunk <- run$chunk
    value <- future_value_or_error(run$future)
    if (!inherits(value, "error")) {
      for (k in seq_along(chunk)) keep(chunk[k], value[[k]])
    } else if (inherits(value, "FutureError") && length(chunk) > 1L) {
      # The worker died with the whole chunk: its cores go again alone.
      queue <<- c(as.list(chunk), queue)
    } else {
      for (i in chunk) keep(i, worker_error(labels[i], value, "run"))
    }
  }
  wait <- 0.005
  while (length(queue) || length(running)) {
    while (length(queue) && length(running) < workers &&
           (!length(running) || free_workers() > 0)) {
      chunk <- queue[[1]]
      queue <- queue[-1]
      launch(chunk)
    }
    if (!length(running)) next
    done <- vapply(running, function(run) {
      tryCatch(future::resolved(run$future), error = function(e) TRUE)
    }, logical(1))
    if (any(done)) {
      finished <- running[done]
      running <- running[!done]
      for (run in finished) collect(run)
      wait <- 0.005
    } else {
      Sys.sleep(wait)
      wait <- min(0.05, wait * 1.5)
    }
  }
  invisible()
}

# The free workers of the plan, or 1 where the plan cannot tell.
free_workers <- function() {
  tryCatch(future::nbrOfFreeWorkers(), error = function(e) 1)
}

# The value of a resolved future, or the error that stopped it. A forked
# worker that died also makes parallel warn that it "did not deliver a
# result"; the error says more, so that warning is dropped.
future_value_or_error <- function(future) {
  withCallingHandlers(
    tryCatch(future::value(future), error = function(e) e),
    warning = function(w) {
      call <- conditionCall(w)
      if (is.call(call) && identical(call[[1]], quote(mccollect))) {
        invokeRestart("muffleWarning")
      }
    })
}

# The error of a core whose future failed as a whole: its worker died, or
# the future could not be sent out.
worker_error <- function(label, error, when) {
  if (!inherits(error, "FutureError")) return(error)
  message <- if (when == "launch") {
    "its fit could not be sent to a worker"
  } else {
    "its worker stopped before the fit came back"
  }
  structure(class = c("sedalith_worker_error", "error", "condition"),
            list(message = sprintf("%s (%s)", message, conditionMessage(error)),
                 call = NULL, core = label, parent = error))
}

# The fits of a chunk of cores, run in a future: each core from its own
# stream, each error kept in the core's slot.
chronology_fit_chunk <- function(tables, streams, settings, quiet, labels,
                                 kill) {
  lapply(seq_along(tables), function(k) {
    if (!is.null(kill) && identical(labels[k], kill$core) &&
        Sys.getpid() != kill$main) {
      tools::pskill(Sys.getpid(), tools::SIGKILL)
      Sys.sleep(5)
    }
    with_stream(streams[[k]], function(k) {
      chronology_fit_core(tables[[k]], settings, quiet)
    }, k)
  })
}

# The fit of one core, its stream already set, so fit_chronology() draws
# from it without a seed. An error is returned.
chronology_fit_core <- function(dates, settings, quiet) {
  tryCatch(
    without_progress(do.call(fit_chronology, c(list(dates), settings,
                                               list(seed = NULL, quiet = quiet)))),
    error = function(e) e)
}
