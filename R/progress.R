# Progress of long runs (the chains of a fit, a prediction, the fits of
# many cores), reported through the package progressr: each run signals its steps, and the user's handlers show them
# (progressr::with_progress(), or progressr::handlers(global = TRUE)).
# Shown by default in an interactive session and on request
# (`quiet = FALSE`) anywhere; a script shows nothing unless asked. No
# random number is drawn for it, so the draws do not depend on it.

progress_state <- new.env(parent = emptyenv())

progress_available <- function() {
  !isTRUE(progress_state$off)
}

# A progressor of `steps` steps, or NULL when progress is off or progressr
# is missing; each call of it reports one step done. It finishes when the
# function that asked for it returns.
run_progressor <- function(steps, envir = parent.frame()) {
  if (!progress_available() || steps < 1L) return(NULL)
  progressr::progressor(steps = steps, envir = envir)
}

# One step of `progress`, if any, with a message.
progress_step <- function(progress, message = NULL, amount = 1) {
  if (!is.null(progress)) progress(message = message, amount = amount)
  invisible()
}

# Evaluates `expr`, a run that reports its progress, showing the progress
# when it is asked for (`quiet = FALSE`) or when the session would show it
# by default (interactive, per progressr's option progressr.enable) and
# no handlers of the user's show it already (global ones, or an enclosing
# with_progress()). A run inside another shows nothing of its own.
with_run_progress <- function(expr, quiet) {
  if (!progress_available() || isTRUE(progress_state$shown) ||
      within_progress()) {
    return(expr)
  }
  show <- !quiet ||
    (isTRUE(getOption("progressr.enable", interactive())) &&
       !isTRUE(progressr::handlers(global = NA)))
  if (!show) return(expr)
  progress_state$shown <- TRUE
  # The handlers and the progressors take their state from the option.
  old <- options(progressr.enable = TRUE)
  on.exit({
    options(old)
    progress_state$shown <- FALSE
  })
  # Messages and warnings wait for the progress line; an error is never
  # held back, since progressr would raise it a second time at the end.
  progressr::with_progress(expr, handlers = run_progress_handlers(),
                           delay_conditions = c("message", "warning"))
}

# Whether the call runs within progressr::with_progress(), whose handlers
# then show its progress.
within_progress <- function() {
  shown <- progressr::with_progress
  frames <- sys.nframe() - 1L
  any(vapply(seq_len(max(0L, frames)), function(i) {
    identical(sys.function(i), shown)
  }, logical(1)))
}

# Evaluates `expr` with no progress reported (a fit within the fits of
# many cores, which report their own).
without_progress <- function(expr) {
  old <- progress_state$off
  progress_state$off <- TRUE
  on.exit(progress_state$off <- old)
  expr
}

# The handlers the user chose with progressr::handlers(), or else a line
# of text with the time elapsed and an estimate of the time left.
run_progress_handlers <- function() {
  if (!is.null(getOption("progressr.handlers"))) return(progressr::handlers())
  list(progress_text_handler())
}

# A progressr handler that writes "chain 2 of 4 (50%), 0:03 elapsed, about
# 0:03 left" to the standard error stream: rewriting one line in an
# interactive session, and elsewhere a line at every tenth of the run.
progress_text_handler <- function(interactive = base::interactive(), ...) {
  reporter <- local({
    start <- NULL
    width <- 0L
    last <- 0
    # After an interrupt the run is over: its progressor's finishing
    # update is not shown as a further line.
    stopped <- FALSE
    line <- function(state, config) {
      steps <- config$max_steps
      done <- state$step
      if (is.null(start)) start <<- Sys.time()
      elapsed <- as.double(difftime(Sys.time(), start, units = "secs"))
      left <- if (done > 0 && done < steps) {
        sprintf(", about %s left", progress_clock(elapsed * (steps - done) / done))
      } else ""
      message <- paste(c(state$message, ""), collapse = "")
      if (!nzchar(message)) message <- sprintf("%d of %d", done, steps)
      sprintf("%s (%.0f%%), %s elapsed%s", message,
              if (steps > 0) 100 * done / steps else 100,
              progress_clock(elapsed), left)
    }
    write <- function(text) {
      if (interactive) {
        cat("\r", text, strrep(" ", max(0L, width - nchar(text))), sep = "",
            file = stderr())
        width <<- nchar(text)
      } else {
        cat(text, "\n", sep = "", file = stderr())
      }
    }
    # Outside an interactive session, a line at every tenth of the run.
    due <- function(step, steps) {
      interactive || step >= steps ||
        floor(10 * step / steps) > floor(10 * last / steps)
    }
    list(
      reset = function(...) {
        start <<- NULL
        width <<- 0L
        last <<- 0
        stopped <<- FALSE
      },
      initiate = function(config, state, ...) {
        start <<- Sys.time()
      },
      update = function(config, state, progression, ...) {
        if (!stopped && state$step > last && due(state$step, config$max_steps)) {
          write(line(state, config))
          last <<- state$step
        }
      },
      interrupt = function(config, state, progression, ...) {
        if (stopped) return(invisible())
        stopped <<- TRUE
        write(paste("interrupted:", line(state, config)))
        if (interactive) cat("\n", file = stderr())
        width <<- 0L
      },
      hide = function(...) NULL,
      unhide = function(...) NULL,
      finish = function(config, state, ...) {
        if (interactive && width > 0L) {
          if (isTRUE(config$clear)) {
            cat("\r", strrep(" ", width), "\r", sep = "", file = stderr())
          } else {
            cat("\n", file = stderr())
          }
        }
        width <<- 0L
      })
  })
  progressr::make_progression_handler("sedalith", reporter,
                                      intrusiveness = 1, target = "terminal",
                                      ...)
}

# Seconds as "0:07", "12:30" or "1:02:03".
progress_clock <- function(seconds) {
  seconds <- round(max(0, seconds))
  hours <- seconds %/% 3600
  minutes <- (seconds %% 3600) %/% 60
  rest <- seconds %% 60
  if (hours > 0) sprintf("%d:%02d:%02d", hours, minutes, rest) else
    sprintf("%d:%02d", minutes, rest)
}
