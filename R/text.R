# Lists, codes and rows in messages and headers.

# "rows 2, 5 and 7", naming at most `max` of them.
text_rows <- function(rows, max = 6L) {
  word <- if (length(rows) == 1L) "row" else "rows"
  shown <- rows
  extra <- ""
  if (length(rows) > max) {
    shown <- rows[seq_len(max - 1L)]
    extra <- sprintf(" and %d more", length(rows) - length(shown))
    return(sprintf("%s %s%s", word, paste(shown, collapse = ", "), extra))
  }
  sprintf("%s %s", word, text_and(shown))
}

text_and <- function(x) {
  x <- as.character(x)
  if (length(x) <= 1L) return(x)
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}

text_code <- function(x) paste0("`", x, "`")

# "95%" from 0.95.
text_percent <- function(p) paste0(format(100 * p, trim = TRUE), "%")

# The plus-minus sign of "2450 \u00b1 35", in words where the session's
# locale cannot show it.
text_plus_minus <- function() {
  if (isTRUE(l10n_info()[["UTF-8"]])) "\u00b1" else "+/-"
}

# "4 chains \u00d7 1599 kept iterations", or "1599 kept iterations" for one
# chain: the records of a fit, per chain.
records_text <- function(chains, records, what = "kept iterations") {
  if (is.null(chains)) chains <- 1L
  if (records == 1L) what <- sub("s$", "", what)
  if (chains <= 1L) return(sprintf("%d %s", records, what))
  sprintf("%d chains %s %d %s", chains,
          if (isTRUE(l10n_info()[["UTF-8"]])) "\u00d7" else "x", records,
          what)
}
