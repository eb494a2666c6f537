# What the package needs of other packages: those suggested for one
# function, and whether the plan's futures would run in this R process.

# Stops unless the suggested packages are installed, telling how to get them.
need_packages <- function(packages, what) {
  missing <- packages[!vapply(packages, requireNamespace, logical(1),
                              quietly = TRUE)]
  if (length(missing)) {
    stop(sprintf(paste0("%s needs the package%s %s; install %s with ",
                        "install.packages(%s)."),
                 what, if (length(missing) == 1L) "" else "s",
                 text_and(text_code(missing)),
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
futures_in_process <- function() {
  strategy <- future::plan("next")
  inherits(strategy, "uniprocess") ||
    (inherits(strategy, "multicore") &&
       (!future::supportsMulticore() || future::nbrOfWorkers() < 2L))
}
