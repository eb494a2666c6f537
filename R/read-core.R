#' Read a core's table of dates from a file
#'
#' Reads a CSV file of the dates of a core as the age-depth programs that
#' users know write them, and returns a data frame that [fit_chronology()]
#' and [calibrate_dates()] take as it is. A message says which layout was
#' recognised:
#' \describe{
#'   \item{rbacon's layout}{the columns `labID`, `age` (14C BP, or cal BP
#'     where `cc` is 0), `error` and `depth` (cm), and optionally `cc`,
#'     the curve of each date (0 a calendar age, 1 IntCal20, 2 Marine20, 3
#'     SHCal20). The table is returned as it is: the fit reads `cc` as curve
#'     codes.}
#'   \item{clam's layout}{the columns `ID`, `C14_age` (14C BP), `cal_BP`
#'     (cal BP), `error` (years), `reservoir` (14C years), `depth` and
#'     `thickness` (cm). A row gives either a radiocarbon age (`C14_age`)
#'     or a calendar age (`cal_BP`), the other left empty; a row with
#'     `cal_BP` is a calendar date (curve `"calendar"`). The table is
#'     returned with the columns `id`, `age`, `error`, `depth`, `thickness`,
#'     and, where the core needs them, `curve` (`"calendar"` for the
#'     calendar dates, `""` for the others, calibrated on the fit's curve)
#'     and `reservoir` (empty cells read as 0).}
#'   \item{any other table of dates}{with the column names that
#'     [fit_chronology()] recognises; returned as it is.}
#' }
#' A table in clam's layout given to [fit_chronology()] or
#' [calibrate_dates()] directly is read the same way, with the same message.
#'
#' @param file Path of a CSV file with a header line (comma-separated, as
#'   written by [utils::write.csv()]).
#' @return A data frame of the dates, one row per date, with the attribute
#'   `layout` (`"rbacon"`, `"clam"` or `"dates"`).
#' @seealso [fit_chronology()] for the columns of a table of dates.
#' @examples
#' file <- tempfile(fileext = ".csv")
#' writeLines(c("ID,C14_age,cal_BP,error,reservoir,depth,thickness",
#'              "top,,-50,5,,0,1",
#'              "A-1,2450,,35,,20,1",
#'              "A-2,3120,,40,,45,1"), file)
#' core <- read_core(file)
#' core
#' @export
read_core <- function(file) {
  check_input_file(file, "file")
  table <- tryCatch(
    utils::read.csv(file, stringsAsFactors = FALSE, check.names = FALSE,
                    strip.white = TRUE, na.strings = c("", "NA")),
    error = function(e) {
      stop(sprintf("`file` \"%s\" could not be read as a CSV table: %s", file,
                   conditionMessage(e)), call. = FALSE)
    })
  if (!nrow(table)) {
    stop(sprintf("`file` \"%s\" holds no dates: it has a header only.", file),
         call. = FALSE)
  }
  layout <- date_table_layout_of(table)
  if (layout == "clam") return(core_from_clam(table, basename(file)))
  message(sprintf("Read %s as %s: columns %s.", basename(file),
                  if (layout == "rbacon") {
                    paste0("a core in rbacon's layout (`cc` gives each ",
                           "date's curve: 0 a calendar age, 1 IntCal20, 2 ",
                           "Marine20, 3 SHCal20)")
                  } else "a table of dates",
                  text_and(text_code(names(table)))))
  structure(table, layout = layout)
}

# The layout of a table of dates: "clam" (ID, C14_age, cal_BP, ...),
# "rbacon" (labID, age, error, depth, with or without cc) or "dates".
date_table_layout_of <- function(table) {
  keys <- date_column_key(names(table))
  if (all(c("c14_age", "cal_bp") %in% keys)) return("clam")
  if (all(c("labid", "age", "error", "depth") %in% keys)) return("rbacon")
  "dates"
}

# A table in clam's layout as a table of dates that the fit reads;
# other tables as they are. `what` names the table in the message.
date_table_layout <- function(table, of = "dates") {
  if (!is.data.frame(table) || date_table_layout_of(table) != "clam") {
    return(table)
  }
  core_from_clam(table, of, sprintf("`%s`", of))
}

# clam's columns: a calendar date where `cal_BP` is given, a radiocarbon
# date where `C14_age` is; the reservoir offset where given, else 0.
core_from_clam <- function(table, of, what = of) {
  keys <- date_column_key(names(table))
  column <- function(key) {
    j <- which(keys == key)
    if (length(j) > 1L) {
      stop(sprintf("%s has more than one column `%s`; keep one of them.",
                   what, names(table)[j[1]]), call. = FALSE)
    }
    if (length(j)) names(table)[j] else NA_character_
  }
  c14_column <- column("c14_age")
  cal_column <- column("cal_bp")
  number <- function(name) {
    if (is.na(name)) return(NULL)
    numeric_column(table[[name]], name, of, missing = TRUE)
  }
  c14 <- number(c14_column)
  cal <- number(cal_column)
  id_column <- column("id")
  ids <- if (is.na(id_column)) as.character(seq_len(nrow(table))) else
    as.character(table[[id_column]])
  both <- which(!is.na(c14) & !is.na(cal))
  stop_rows(both, sprintf(paste0("a date is either a radiocarbon age (`%s`) ",
                                 "or a calendar age (`%s`), not both: leave ",
                                 "the other empty"), c14_column, cal_column),
            c14_column, ids, c14, of)
  none <- which(is.na(c14) & is.na(cal))
  stop_rows(none, sprintf(paste0("every date needs a radiocarbon age (`%s`) ",
                                 "or a calendar age (`%s`)"),
                          c14_column, cal_column),
            c14_column, ids, c14, of)
  calendar <- !is.na(cal)
  out <- data.frame(id = ids, age = ifelse(calendar, cal, c14),
                    stringsAsFactors = FALSE)
  others <- setdiff(names(table), c(c14_column, cal_column, id_column))
  for (name in others) out[[name]] <- table[[name]]
  reservoir <- column("reservoir")
  if (!is.na(reservoir)) {
    offset <- number(reservoir)
    offset[is.na(offset)] <- 0
    if (any(offset[calendar] != 0)) {
      stop_rows(which(calendar & offset != 0),
                "a calendar date takes no reservoir offset", reservoir, ids,
                offset, of)
    }
    if (any(offset != 0)) out[[reservoir]] <- offset else out[[reservoir]] <- NULL
  }
  if (any(calendar)) out$curve <- ifelse(calendar, "calendar", "")
  message(sprintf(paste0("Read %s as a core in clam's layout: %d radiocarbon ",
                         "date%s (`%s`) and %d calendar date%s (`%s`, curve ",
                         "\"calendar\")%s."),
                  what, sum(!calendar), if (sum(!calendar) == 1L) "" else "s",
                  c14_column, sum(calendar), if (sum(calendar) == 1L) "" else "s",
                  cal_column,
                  if (is.na(reservoir)) "" else
                    sprintf("; reservoir offsets from `%s`, empty read as 0",
                            reservoir)))
  rownames(out) <- NULL
  structure(out, layout = "clam")
}
