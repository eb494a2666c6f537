# Independent runs side by side on the future framework: the user's
# future::plan() decides where they run, and future.seed gives each run a
# stream of its own, so the results depend on the seed alone, not on the
# plan or the number of workers.

# Stops unless the suggested packages are installed, telling how to get them.
chronology_need <- function(packages, what) {
  missing <- packages[!vapply(packages, requireNamespace, logical(1),
                              quietly = TRUE)]
  if (length(missing)) {
    stop(sprintf(paste0("%s needs the package%s %s; install %s with ",
                        "install.packages(%s)."),
                 what, if (length(missing) == 1L) "" else "s",
                 chronology_and(chronology_quote(missing)),
                 if (length(missing) == 1L) "it" else "them",
                 if (length(missing) == 1L) {
                   sprintf("\"%s\"", missing)
                 } else {
                   sprintf("c(%s)", paste0("\"", missing, "\"", collapse = ", "))
                 }), call. = FALSE)
  }
  invisible()
}

# Whether futures of the current plan are evaluated in this R process (a
# sequential plan, or forking that cannot be done here): runs then go
# without futures, so that a Ctrl-C stops them as any R code.
chronology_in_process <- function() {
  if (!requireNamespace("future", quietly = TRUE)) return(TRUE)
  strategy <- future::plan("next")
  inherits(strategy, "uniprocess") ||
    (inherits(strategy, "multicore") &&
       (!future::supportsMulticore() || future::nbrOfWorkers() < 2L))
}

# Runs fun(x, ...) for each element of x through future.apply, one random
# number stream per element. With a seed the streams start from
# set.seed(seed) on the L'Ecuyer-CMRG generator, whatever generator the
# session uses, and the session's random numbers are left as they were;
# with no seed they are drawn from the session's stream. Either way the
# session keeps its kind of generator.
chronology_future_lapply <- function(x, fun, ..., seed, scheduling = 1) {
  env <- globalenv()
  kinds <- RNGkind()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = env, inherits = FALSE)
  on.exit({
    if (!identical(RNGkind(), kinds)) RNGkind(kinds[1], kinds[2], kinds[3])
    if (!is.null(seed)) {
      if (had) {
        assign(".Random.seed", old, envir = env)
      } else if (exists(".Random.seed", envir = env, inherits = FALSE)) {
        rm(".Random.seed", envir = env)
      }
    }
  })
  streams <- TRUE
  if (!is.null(seed)) {
    RNGkind("L'Ecuyer-CMRG", "Inversion", "Rejection")
    set.seed(seed)
    streams <- get(".Random.seed", envir = env, inherits = FALSE)
  }
  future.apply::future_lapply(x, fun, ..., future.seed = streams,
                              future.scheduling = scheduling,
                              future.packages = "sedalith")
}
