# Numbers as text, the same whatever the session's options(OutDec),
# options(scipen), options(digits) and LC_NUMERIC: for the files the core
# reads and for labels.

# Evaluates `expr` with the C library's numbers in C conventions. R lets
# users set LC_NUMERIC (with a warning); sprintf(), format() and
# as.character() then write a decimal comma, which neither R's own
# readers nor the core's read back. The session's setting is restored
# afterwards.
with_c_numbers <- function(expr) {
  if (identical(Sys.localeconv()[["decimal_point"]], ".")) return(expr)
  old <- Sys.getlocale("LC_NUMERIC")
  Sys.setlocale("LC_NUMERIC", "C")
  # R warns whenever LC_NUMERIC is set to anything but C.
  on.exit(suppressWarnings(Sys.setlocale("LC_NUMERIC", old)))
  value <- expr
  # as.character() of numbers defers writing them until they are read,
  # which would be after the setting is restored: write them now.
  if (is.character(value) && length(value)) value[1L] <- value[1L]
  value
}

# Numbers as text for the files the core reads, the same whatever the
# session's options(OutDec), options(scipen) and LC_NUMERIC: as
# as.character() writes them under the default settings (15 significant
# digits).
number_text <- function(x) {
  old <- options(OutDec = ".", scipen = 0)
  on.exit(options(old))
  with_c_numbers(as.character(x))
}

# Numbers as short labels in names (columns such as "lower_95"), as
# format() writes them under the default options (7 significant digits),
# whatever the session's options(OutDec), options(scipen),
# options(digits) and LC_NUMERIC.
number_label <- function(x) {
  old <- options(OutDec = ".", scipen = 0)
  on.exit(options(old))
  with_c_numbers(format(x, trim = TRUE, digits = 7L))
}

# sprintf() written alike whatever the session's LC_NUMERIC.
c_sprintf <- function(fmt, ...) with_c_numbers(sprintf(fmt, ...))

# Years as text, whole or to one decimal, the same whatever the session's
# options(OutDec), options(scipen) and LC_NUMERIC.
format_years <- function(x) {
  ifelse(x == round(x), c_sprintf("%.0f", x), c_sprintf("%.1f", x))
}
