#' Combine radiocarbon dates of the same age
#'
#' Combines several radiocarbon determinations of one sample, or of one
#' depth of a core, into one date: the inverse-variance weighted mean of
#' the ages, with error `1 / sqrt(sum(1 / error^2))`. Whether the
#' determinations can be of one age is tested as by Ward and Wilson
#' (1978): the statistic `T = sum((age - mean)^2 / error^2)` follows a
#' chi-squared distribution with `k - 1` degrees of freedom for `k`
#' consistent dates. A group whose `T` exceeds the `1 - level` quantile
#' fails the test, with a warning that names it: its dates disagree by more
#' than their errors allow, and their weighted mean may not be a
#' meaningful age.
#'
#' Given a data frame and `by`, the dates are combined per value of the
#' `by` column (for a core: per depth), one row per group in increasing
#' order of it (text in the order of its character codes, whatever the
#' locale), the lab codes joined with `"+"`. Columns other than the
#' lab code, age, error and `by` are kept when they have one value within
#' every group (a thickness, say) and dropped, with a message, otherwise.
#' The result can be given to a chronology fit, which needs one date per
#' depth.
#'
#' @param age Radiocarbon ages (years BP), or a data frame of dates with
#'   columns for the age (`age` or `c14`), its error (`error` or `sd`) and
#'   optionally the lab code (`id`, `labID` or `lab_code`); case does not
#'   matter.
#' @param error One-sigma errors (years), one per date; `NULL` when `age`
#'   is a data frame.
#' @param id Lab codes, one per date (by default the table's lab code
#'   column, the names of `age`, or `1, 2, ...`).
#' @param by For a data frame, the name of the column whose values group
#'   the dates (e.g. `"depth"`); for vectors, a vector of group values, one
#'   per date. `NULL` (default) combines all the dates into one.
#' @param level Significance level of the consistency test.
#' @return A data frame of class `sedalith_combined`, one row per group:
#'   the `by` column if any, the joined lab codes, the combined age and
#'   error (under the table's own column names for a data frame, else `id`,
#'   `age` and `error`), the kept columns, and `n` (number of dates), `t`
#'   (the test statistic), `df` (`n - 1`), `p_value` and `consistent`
#'   (`TRUE` if the group passes the test). Groups of one date are passed
#'   through with `t = 0`, `df = 0` and `NA` for `p_value` and
#'   `consistent`.
#' @references
#' Ward, G. K. and Wilson, S. R. (1978). Procedures for comparing and
#' combining radiocarbon age determinations: a critique. Archaeometry
#' 20(1), 19-31.
#' @seealso [calibrate_dates()] to calibrate the combined dates.
#' @examples
#' # Three determinations of one sample.
#' combine_dates(c(3050, 3110, 3080), c(30, 40, 35),
#'               id = c("A-1", "A-2", "A-3"))
#'
#' # A core with two dates at 20 cm.
#' core <- data.frame(id = c("B-1", "B-2", "B-3", "B-4"),
#'                    age = c(1200, 2450, 2490, 4100),
#'                    error = c(30, 35, 40, 45),
#'                    depth = c(10, 20, 20, 35))
#' combine_dates(core, by = "depth")
#' @export
combine_dates <- function(age, error = NULL, id = NULL, by = NULL,
                          level = 0.05) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) ||
      level <= 0 || level >= 1) {
    stop("`level` must be a single probability strictly between 0 and 1.",
         call. = FALSE)
  }
  input <- combine_input(age, error, id, by)
  group <- input$group
  # In the C locale's order for text, whatever the session's LC_COLLATE.
  keys <- sort(unique(group), method = "radix")
  result <- lapply(keys, function(key) {
    rows <- which(group == key)
    combine_group(input$ages[rows], input$errors[rows], input$id[rows])
  })
  out <- data.frame(
    id = vapply(result, `[[`, character(1), "id"),
    age = vapply(result, `[[`, numeric(1), "age"),
    error = vapply(result, `[[`, numeric(1), "error"),
    stringsAsFactors = FALSE)
  names(out) <- unname(input$columns[c("id", "age", "error")])
  if (!is.null(input$by)) {
    out <- cbind(stats::setNames(data.frame(keys), input$by), out)
  }
  out <- combine_kept_columns(out, input$table, input$others, keys, group)
  out <- combine_test(out, result, level)
  combine_warn_inconsistent(out, input$by, input$columns[["id"]], level)
  out
}

# The dates to combine, checked: their ages, errors, lab codes (`id`) and
# group values (`group`); the names of the result's id, age and error
# columns (`columns`), of its group column (`by`, NULL for none), and for a
# data frame (`table`) its other columns (`others`).
combine_input <- function(age, error, id, by) {
  id <- date_input_ids(age, error, id)
  if (is.data.frame(age)) {
    table <- age
    # combine_dates() pools radiocarbon ages as they are: columns of curves,
    # reservoir offsets or fractions modern are named in a message.
    found <- date_table_columns(table, c("age", "error"),
                                used = c("id", "age", "error", "depth",
                                         "thickness"), arg = "age")
    columns <- c(age = found[["age"]], error = found[["error"]])
    id_column <- if (is.na(found[["id"]])) NULL else found[["id"]]
    if (is.null(id) && !is.null(id_column)) id <- table[[id_column]]
    columns <- c(id = if (is.null(id_column)) "id" else id_column, columns)
    if (!is.null(by)) {
      check_string(by, "by")
      if (!by %in% names(table)) {
        stop(sprintf("`by` must name a column of the table; \"%s\" is not one of %s.",
                     by, paste0("\"", names(table), "\"", collapse = ", ")),
             call. = FALSE)
      }
      group <- table[[by]]
    } else {
      group <- NULL
    }
    age_what <- sprintf("column `%s` (radiocarbon ages)", columns[["age"]])
    error_what <- sprintf("column `%s` (errors)", columns[["error"]])
    rows <- "row"
    ages <- table[[columns[["age"]]]]
    errors <- table[[columns[["error"]]]]
    others <- setdiff(names(table), c(columns, id_column, by))
  } else {
    table <- NULL
    columns <- c(id = "id", age = "age", error = "error")
    group <- by
    age_what <- "`age`"
    error_what <- "`error`"
    rows <- "date"
    ages <- age
    errors <- error
    others <- character(0)
    by <- if (is.null(group)) NULL else "group"
  }
  values <- date_values(ages, errors, "there are no dates to combine.",
                        age_what, error_what, rows)
  ages <- values$age
  id <- date_ids(id, length(ages))
  if (is.null(group)) {
    group <- rep(1L, length(ages))
  } else {
    if (length(group) != length(ages)) {
      stop(sprintf("`by` must give one group value per date (%d), not %d.",
                   length(ages), length(group)), call. = FALSE)
    }
    if (anyNA(group)) {
      stop(sprintf("the `%s` value of %s %d is missing.", by, rows,
                   which(is.na(group))[1]), call. = FALSE)
    }
  }
  list(ages = ages, errors = values$error, id = id, group = group,
       columns = columns, by = by, table = table, others = others)
}

# The result with the table's `others` columns that have one value within
# every group; the others dropped, with a message.
combine_kept_columns <- function(out, table, others, keys, group) {
  kept <- character(0)
  for (column in others) {
    values <- table[[column]]
    first <- match(keys, group)
    same <- all(vapply(keys, function(key) {
      length(unique(values[group == key])) == 1L
    }, logical(1)))
    if (same) {
      out[[column]] <- values[first]
      kept <- c(kept, column)
    }
  }
  dropped <- setdiff(others, kept)
  if (length(dropped)) {
    message(sprintf(paste0("Dropped column%s %s: %s more than one value ",
                           "within a group of combined dates."),
                    if (length(dropped) == 1L) "" else "s",
                    paste0("`", dropped, "`", collapse = ", "),
                    if (length(dropped) == 1L) "it has" else "they have"))
  }
  out
}

# The result with each group's consistency test at `level`, as a
# sedalith_combined data frame.
combine_test <- function(out, result, level) {
  out$n <- vapply(result, `[[`, integer(1), "n")
  out$t <- vapply(result, `[[`, numeric(1), "t")
  out$df <- out$n - 1L
  out$p_value <- ifelse(out$df > 0,
                        stats::pchisq(out$t, pmax(out$df, 1L),
                                      lower.tail = FALSE), NA_real_)
  out$consistent <- ifelse(out$df > 0,
                           out$t <= stats::qchisq(1 - level, pmax(out$df, 1L)),
                           NA)
  attr(out, "level") <- level
  class(out) <- c("sedalith_combined", "data.frame")
  out
}

# Warns of the groups that fail the test, naming them by their lab codes
# (the result's column `id_column`) and group values.
combine_warn_inconsistent <- function(out, by, id_column, level) {
  failed <- which(out$consistent %in% FALSE)
  if (length(failed)) {
    where <- if (is.null(by)) "" else sprintf(" at %s = %s", by,
                                               format(out[[by]][failed]))
    warning(paste0(
      sprintf(paste0("The dates %s%s fail the consistency test at the %g%% ",
                     "level: T = %.2f on %d degree%s of freedom (p = %.3g); ",
                     "they may not be of one age."),
              out[[id_column]][failed], where, 100 * level,
              out$t[failed], out$df[failed],
              ifelse(out$df[failed] == 1L, "", "s"), out$p_value[failed]),
      collapse = "\n"), call. = FALSE)
  }
  invisible(failed)
}

# The weighted mean, its error and the test statistic of one group. The
# weights are taken relative to the smallest error's, so that errors
# whose squares are not finite numbers (1e200, 1e-200) give the same
# answer as errors scaled to 1.
combine_group <- function(age, error, id) {
  smallest <- min(error)
  weight <- (smallest / error)^2
  mean <- sum(weight * age) / sum(weight)
  list(id = paste(id, collapse = "+"), age = mean,
       error = smallest / sqrt(sum(weight)),
       n = length(age), t = sum(((age - mean) / error)^2))
}
