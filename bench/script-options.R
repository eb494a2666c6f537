# The command line of a bench script: `script_options(known)` checks that
# every flag given is one of `known` and returns option(name, default),
# the value after flag `name` (or `default` when it is not given).
script_options <- function(known, args = commandArgs(trailingOnly = TRUE)) {
  flags <- grep("^--", args, value = TRUE)
  if (length(setdiff(flags, known))) {
    stop(sprintf("Unknown option %s; the options are %s.",
                 paste(setdiff(flags, known), collapse = ", "),
                 paste(known, collapse = ", ")), call. = FALSE)
  }
  function(name, default = NULL) {
    at <- match(name, args)
    if (is.na(at)) return(default)
    if (at == length(args)) stop(sprintf("%s needs a value.", name), call. = FALSE)
    args[[at + 1L]]
  }
}

