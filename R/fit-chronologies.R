#' Fit the chronologies of many cores, side by side
#'
#' Fits [fit_chronology()] to each core of a collection, with the same
#' settings for all, as independent runs on the `future` framework: the
#' plan set with [future::plan()] decides where they run (one after the
#' other, on the cores of this machine, on other machines or through a
#' batch scheduler). Each core draws from a random number stream of its
#' own, given by the seed and the core's position in `cores` alone (the
#' streams of `future.seed` in [future.apply::future_lapply()]), so the
#' fits depend only on `seed` and the cores: they are the same whatever
#' the plan, the number of workers and `scheduling`.
#'
#' A core whose fit fails does not stop the others: its slot of the result
#' holds the error (a condition object), and one warning names every
#' failed core with its message. This holds too for a worker that dies
#' while it fits a core (killed, or out of memory): the error of that
#' core says so, and the other cores are fitted on the workers left.
#'
#' On a plan that runs in this R session (the default, sequential one) the
#' cores are fitted here one after the other, and an interrupt (Ctrl-C)
#' stops the whole call at once; on other plans it stops the call as soon
#' as it is waiting for its workers, which finish the fits they have
#' begun. The fits finished by then are lost unless they are kept in a
#' `cache`.
#'
#' With `cache`, each fit is saved in that folder as soon as it comes back,
#' one file per core, so that after a crash or an interrupt the same call
#' fits only the cores still missing and returns what one uninterrupted
#' call would have. The folder also records the settings, the seed and the
#' cores in their order (with `seed = NULL`, the streams drawn by the first
#' call are kept and used again), and a call that differs in any of them is
#' refused. Failed cores are not saved, and are tried again. Calls on one
#' folder at the same time are safe: the first to record its settings
#' owns the folder, a call with other settings is refused, and one with
#' the same settings goes on with the same streams.
#'
#' Progress across cores, one step per core fitted, is reported through
#' the `progressr` package, and shown as by
#' [fit_chronology()]: with `quiet = FALSE`, by default in an interactive
#' session, or by the user's own handlers (see [progressr::with_progress()]);
#' the fits report no progress of their own.
#'
#' With `chains`, the cores are shared out among the workers and each
#' core's chains run one after the other in its worker: `future` runs
#' futures nested inside a worker sequentially unless the plan is a list
#' of plans (see the `future` package on nested futures), so the machine
#' is not asked for workers times chains processes.
#'
#' @param cores The dates of the cores: a named list of date tables (see
#'   [fit_chronology()]), or one table with a column naming the core of
#'   each date.
#' @param ... Settings for [fit_chronology()], the same for every core,
#'   such as `iterations`, `curve` or `chains` (but not `seed`). Unless
#'   given, `check` and `time_limit` (of each core's fit) follow
#'   `options(sedalith.check)` and `options(sedalith.time_limit)` of this
#'   session, on every worker too.
#' @param core For a single table, the name of its column of core names.
#' @param seed `NULL` to seed the cores' streams from the session's random
#'   numbers, or a whole number: the fits then depend on it alone, and the
#'   session's random numbers are left as they were.
#' @param scheduling How the cores are sent to the workers, as about this
#'   many futures per worker, each handed to the next worker that is free,
#'   never more at once than there are workers. `Inf` (the default) sends
#'   each core as a future of its own: the workers stay busy to the end
#'   however long each fit takes, and each fit is saved in the `cache` as
#'   soon as it is done. A smaller number groups the cores into chunks, the
#'   fewest futures with `1` (which suits batch schedulers, where each
#'   future is a job); a chunk comes back as a whole, and if its worker dies
#'   its cores are sent again one by one. The fits are the same whatever
#'   the value.
#' @param quiet If `FALSE`, the progress across cores is shown, and the
#'   verdict of the convergence check of each fit.
#' @param cache `NULL`, or the path of a folder (made if it does not exist)
#'   where each finished fit is saved, and from which a later call with the
#'   same cores, settings and seed takes the fits already made (see
#'   Details).
#' @return An object of class `sedalith_fits`: a list named by core of
#'   `sedalith_fit` objects, or for a failed core the error.
#' @seealso [fit_chronology()], [diagnose()]
#' @examples
#' cores <- list(a = simulate_core(5, seed = 1),
#'               b = simulate_core(6, seed = 2))
#' fits <- fit_chronologies(cores, iterations = 2000, burn_in = 500,
#'                          thinning = 5, seed = 1)
#' fits
#' summary(fits$a)
#' \donttest{
#' # The same fits on two background R sessions.
#' old <- future::plan(future::multisession, workers = 2)
#' again <- fit_chronologies(cores, iterations = 2000, burn_in = 500,
#'                           thinning = 5, seed = 1)
#' identical(again$b$ages, fits$b$ages)
#' future::plan(old)
#' # Fits kept in a folder as they are made; the same call again reads them.
#' folder <- file.path(tempdir(), "fits")
#' fits <- fit_chronologies(cores, iterations = 2000, burn_in = 500,
#'                          thinning = 5, seed = 1, cache = folder)
#' list.files(folder)
#' unlink(folder, recursive = TRUE)
#' }
#' @export
fit_chronologies <- function(cores, ..., core = "core", seed = NULL,
                             scheduling = Inf, quiet = TRUE, cache = NULL) {
  seed <- check_seed(seed)
  if (!is.numeric(scheduling) || length(scheduling) != 1L ||
      is.na(scheduling) || scheduling < 1) {
    stop(paste0("`scheduling` must be a single number of chunks per worker, ",
                "at least 1 (or Inf for one future per core)."), call. = FALSE)
  }
  check_flag(quiet)
  settings <- list(...)
  given <- names(settings)
  if (length(settings) && (is.null(given) || any(!nzchar(given)))) {
    stop("The settings in `...` must be named, such as `iterations = 5000`.",
         call. = FALSE)
  }
  known <- setdiff(names(formals(fit_chronology)), c("dates", "seed", "quiet"))
  unknown <- setdiff(given, known)
  if (length(unknown)) {
    stop(sprintf(paste0("Unknown setting%s of fit_chronology(): %s%s."),
                 if (length(unknown) == 1L) "" else "s",
                 text_and(text_code(unknown)),
                 if ("seed" %in% unknown) {
                   "; give the seed of all the cores as `seed`"
                 } else ""), call. = FALSE)
  }
  # The session's choice of checking holds on every worker too.
  if (!("check" %in% given)) settings$check <- getOption("sedalith.check", TRUE)
  cores <- chronology_core_list(cores, core)
  # Options of this session hold in the workers too.
  if (!("check" %in% given)) settings$check <- getOption("sedalith.check", TRUE)
  if (!("time_limit" %in% given)) {
    settings$time_limit <- getOption("sedalith.time_limit", 600)
  }
  # The curve is found here and handed to the workers by name, or as the
  # values of a file, which a worker on another machine could not read.
  # Settings are read by exact name: `$` would take `curves` for `curve`.
  if (!is.null(settings[["curve"]])) {
    settings[["curve"]] <- curve_fit_form(
      curve_resolve(settings[["curve"]], curve_user_list(settings[["curves"]])))
  }

  store <- if (!is.null(cache)) {
    chronology_cache_open(cache, settings, seed, cores)
  }
  start <- if (is.null(store)) chronology_stream_start(seed) else store$start
  streams <- chronology_core_streams(start, length(cores))
  fits <- if (is.null(store)) {
    vector("list", length(cores))
  } else {
    chronology_cache_read(store, cores)
  }
  todo <- which(vapply(fits, is.null, logical(1)))
  run <- function() {
    progress <- run_progressor(length(todo))
    keep <- function(i, fit) {
      if (!is.null(store) && inherits(fit, "sedalith_fit")) {
        chronology_cache_save(store, cores, i, fit)
      }
      fits[i] <<- list(fit)
      progress_step(progress, sprintf("fit_chronologies(): core %s", names(cores)[i]))
    }
    chronology_run_cores(cores, todo, streams, settings, quiet, scheduling,
                         keep)
  }
  with_run_progress(run(), quiet)
  names(fits) <- names(cores)
  failed <- vapply(fits, inherits, logical(1), what = "error")
  if (any(failed)) {
    stopped <- any(vapply(fits, inherits, logical(1),
                          what = "sedalith_worker_error"))
    warning(sprintf(
      "The fit of %d of %d cores failed:\n%s%s", sum(failed), length(fits),
      paste0("  ", names(fits)[failed], ": ",
             vapply(fits[failed], conditionMessage, character(1)),
             collapse = "\n"),
      if (stopped) {
        paste0("\nA worker that stopped may not be replaced by the plan: ",
               "set it again with future::plan() before the next call.")
      } else ""), call. = FALSE)
  }
  structure(fits, class = "sedalith_fits")
}

# The cores as a named list of tables: a list as it is, a single table
# split by its column of core names, in their order of first appearance.
chronology_core_list <- function(cores, core) {
  if (is.data.frame(cores)) {
    if (!is.character(core) || length(core) != 1L || is.na(core)) {
      stop("`core` must be the name of the column of core names.",
           call. = FALSE)
    }
    column <- match(tolower(core), tolower(names(cores)))
    if (is.na(column)) {
      stop(sprintf(paste0("The table has no column `%s` naming the core of ",
                          "each date; give its name as `core`, or give the ",
                          "cores as a named list of tables."), core),
           call. = FALSE)
    }
    key <- as.character(cores[[column]])
    if (anyNA(key) || any(!nzchar(key))) {
      stop(sprintf("The column `%s` must name the core of every date.",
                   names(cores)[column]), call. = FALSE)
    }
    rest <- cores[-column]
    return(lapply(split(rest, factor(key, levels = unique(key))),
                  function(d) `rownames<-`(d, NULL)))
  }
  if (!is.list(cores) || !length(cores)) {
    stop(paste0("`cores` must be a named list of date tables, or one table ",
                "with a column naming the core of each date."), call. = FALSE)
  }
  labels <- names(cores)
  if (is.null(labels) || anyNA(labels) || any(!nzchar(labels)) ||
      anyDuplicated(labels)) {
    stop("`cores` must be a list named by core, one different name per table.",
         call. = FALSE)
  }
  cores
}
