# The console text of the compiled core's classic entry points, shown or
# dropped.

# Evaluates `expr` with the core's console messages shown, or dropped when
# `quiet`; errors pass through either way.
with_console <- function(quiet, expr) {
  if (quiet) {
    utils::capture.output(result <- expr)
  } else {
    result <- expr
  }
  invisible(result)
}
