# Argument checks shared by the user-facing functions. Each stops with a
# message that names the argument and says what is allowed.

check_string <- function(x, arg = deparse(substitute(x))) {
  if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) {
    stop(sprintf("`%s` must be a single non-empty character string.", arg),
         call. = FALSE)
  }
  invisible(x)
}

check_input_file <- function(x, arg = deparse(substitute(x))) {
  check_string(x, arg)
  if (!file.exists(x) || dir.exists(x)) {
    stop(sprintf("`%s` must be an existing file; \"%s\" was not found.",
                 arg, x), call. = FALSE)
  }
  invisible(x)
}

check_output_file <- function(x, arg = deparse(substitute(x))) {
  check_string(x, arg)
  dir <- dirname(path.expand(x))
  if (!dir.exists(dir)) {
    stop(sprintf("`%s` must be a file in an existing folder; \"%s\" does not exist.",
                 arg, dir), call. = FALSE)
  }
  if (dir.exists(x)) {
    stop(sprintf("`%s` must be a file, but \"%s\" is a folder.", arg, x),
         call. = FALSE)
  }
  invisible(x)
}

check_count <- function(x, arg = deparse(substitute(x)), min = 0L) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) ||
      x != round(x) || abs(x) > .Machine$integer.max) {
    stop(sprintf("`%s` must be a single whole number.", arg), call. = FALSE)
  }
  if (x < min) {
    stop(sprintf("`%s` must be at least %d, not %s.", arg, min, format(x)),
         call. = FALSE)
  }
  invisible(as.integer(x))
}

check_number <- function(x, arg = deparse(substitute(x))) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x)) {
    stop(sprintf("`%s` must be a single finite number.", arg), call. = FALSE)
  }
  invisible(as.double(x))
}

check_flag <- function(x, arg = deparse(substitute(x))) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop(sprintf("`%s` must be TRUE or FALSE.", arg), call. = FALSE)
  }
  invisible(x)
}

# Stops for arguments that a method received but does not know.
check_no_dots <- function(...) {
  if (...length()) {
    names <- names(list(...))
    shown <- if (is.null(names) || all(!nzchar(names))) {
      sprintf("%d unnamed argument%s", ...length(),
              if (...length() == 1L) "" else "s")
    } else {
      text_and(text_code(names[nzchar(names)]))
    }
    stop(sprintf("Unknown argument%s: %s.", if (...length() == 1L) "" else "s",
                 shown), call. = FALSE)
  }
  invisible()
}

# Probabilities strictly between 0 and 1, one or several.
check_probabilities <- function(prob, arg = "prob") {
  if (!is.numeric(prob) || !length(prob) || anyNA(prob) ||
      any(prob <= 0 | prob >= 1)) {
    stop(sprintf("`%s` must be probabilities strictly between 0 and 1.", arg),
         call. = FALSE)
  }
  invisible(prob)
}
