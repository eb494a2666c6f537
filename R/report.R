#' A one-page report of a fitted chronology
#'
#' Writes one self-contained HTML page about a core's chronology, to hand
#' to a co-author or keep with the data: the age-depth figure; the table of
#' dates with their depth, radiocarbon age and error, curve, posterior
#' calendar age and the prior and posterior probabilities that each is an
#' outlier of kind 1 and 2; the accumulation rate by depth, as a figure and
#' a table; the prior and posterior of the accumulation parameters; the
#' convergence table and its verdict (see [diagnose()]); the settings and
#' seeds of the fit and the prediction, the sampler, the versions of
#' sedalith and R and the date; and the citations of the package and of
#' the calibration curve used.
#'
#' The figures are drawn with base graphics and embedded in the page as PNG
#' images in `data:` URIs (encoded by the package itself), so the page
#' needs no other file, no network and no script: it opens in any browser
#' and can be sent by mail. The file is written under a temporary name in
#' its folder and renamed into place, so that no reader sees part of it.
#'
#' The accumulation rate of a depth interval is the difference of the
#' predicted ages at its ends over its length, per draw: in years per cm,
#' between every two neighbouring depths of the prediction in the figure,
#' and over at most 20 sections of the core in the table.
#'
#' @param fit A `sedalith_fit` from [fit_chronology()].
#' @param file Path of the HTML file, in an existing folder; it is
#'   replaced if it exists.
#' @param prediction A prediction from the fit ([predict()][predict.sedalith_fit])
#'   for the figures and the accumulation rates; by default one is made at
#'   the default depths with `seed`.
#' @param title Name of the core, shown as the page's title, or `NULL`.
#' @param prob Level of the intervals, strictly between 0 and 1.
#' @param seed Seed of the prediction made when `prediction` is `NULL` (see
#'   [predict()][predict.sedalith_fit]).
#' @return The path of the report, invisibly.
#' @seealso [plot.sedalith_fit()], [diagnose()], [summary.sedalith_fit()]
#' @examples
#' core <- simulate_core(8, accumulation_rate = 30, seed = 1)
#' fit <- fit_chronology(core, iterations = 2000, burn_in = 200,
#'                       thinning = 5, seed = 1)
#' page <- report(fit, file.path(tempdir(), "simulated-core.html"),
#'                title = "Simulated core", seed = 1)
#' file.size(page)
#' # browseURL(page)
#' @export
report <- function(fit, file = "core.html", prediction = NULL, title = NULL,
                   prob = 0.95, seed = NULL) {
  chronology_check_fit(fit)
  check_output_file(file)
  if (!is.null(title)) check_string(title)
  prob <- check_interval_prob(prob)
  if (is.null(prediction)) {
    prediction <- stats::predict(fit, seed = seed)
  } else if (!inherits(prediction, "sedalith_prediction") ||
             !identical(prediction$fit$dates, fit$dates)) {
    stop(paste0("`prediction` must be a prediction made by predict() from ",
                "this fit, or NULL to make one."), call. = FALSE)
  }
  folder <- run_folder("report")
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  figure <- function(name, width, height, draw) {
    report_figure(file.path(folder, paste0(name, ".png")), width, height,
                  draw)
  }
  tails <- interval_tails(prob)
  level <- text_percent(prob)
  rates <- report_accumulation(prediction, tails)
  # Depths of the dates in the fit's unit, of the prediction in its own.
  unit <- fit_depth_unit(fit)
  at <- prediction_depth_unit(prediction)
  rate_unit <- sprintf("yr/%s", at)

  sections <- c(
    report_section("age-depth", "Age-depth model", c(
      report_image(figure("age-depth", 900, 680, function() {
        plot(fit, prediction = prediction, prob = prob)
      }), "Age-depth model"),
      sprintf(paste0("<p class=\"note\">Calibrated dates at their depths, ",
                     "the %s credible interval and the median of the ",
                     "calendar ages predicted at %d depths from %s to %s ",
                     "%s. Dates more likely than not to be outliers are ",
                     "in red.</p>"), level, length(prediction$depths),
              format(min(prediction$depths)), format(max(prediction$depths)),
              at))),
    report_section("dates", "Dates", report_dates(fit, tails, level, unit)),
    report_section("accumulation", "Accumulation rate by depth", c(
      report_image(figure("accumulation", 900, 420, function() {
        report_plot_accumulation(rates$fine, level, at)
      }), "Accumulation rate by depth"),
      report_table(data.frame(
        depths = sprintf("%s&ndash;%s",
                         vapply(rates$sections$top, format, ""),
                         vapply(rates$sections$bottom, format, "")),
        median = report_number(rates$sections$median, 1),
        mean = report_number(rates$sections$mean, 1),
        interval = sprintf("%s&ndash;%s",
                           report_number(rates$sections$lower, 1),
                           report_number(rates$sections$upper, 1))),
        header = c(sprintf("Depths (%s)", at),
                   sprintf("Median (%s)", rate_unit),
                   sprintf("Mean (%s)", rate_unit),
                   sprintf("%s interval (%s)", level, rate_unit)),
        escape = FALSE),
      sprintf(paste0("<p class=\"note\">Per draw, the difference of the ",
                     "predicted ages at the ends of each interval over its ",
                     "length; the figure between every two neighbouring ",
                     "depths of the prediction (median and %s interval), ",
                     "the table over sections of the core.</p>"), level))),
    report_section("parameters", "Accumulation parameters", c(
      report_image(figure("parameters", 900, 380, function() {
        plot(fit, type = "parameters")
      }), "Prior and posterior of the accumulation parameters"),
      report_parameters(fit, tails, prob, level),
      paste0("<p class=\"note\">Histograms of the posterior and, in red, ",
             "the prior: of the accumulation rate the core had over its ",
             "dated range (the age at its base less the age at its top, ",
             "over its depth), of the model's accumulation mean (the mean ",
             "of its Poisson-gamma accumulation per depth unit, without ",
             "the increment every interval between dated depths adds) and ",
             "of the coefficient of variation of the age accumulated over ",
             "1 depth unit. A vague prior is named, not drawn.</p>"))),
    report_section("convergence", "Convergence", report_convergence(fit)),
    report_section("settings", "Settings", report_settings(fit, prediction)),
    report_section("citations", "Citations", report_citations(fit)))

  heading <- if (is.null(title)) "Age-depth model" else title
  curves <- date_curve_names(fit$dates$curve, fit$curve$name,
                             nrow(fit$dates))
  subtitle <- sprintf("%d %sdates from %s to %s %s, calibrated %s %s",
                      nrow(fit$dates),
                      if (any(curves == "calendar")) "" else "radiocarbon ",
                      format(min(fit$dates$depth)),
                      format(max(fit$dates$depth)), unit,
                      if (identical(unique(curves), "calendar")) "on" else "with",
                      curves_phrase(curves))
  page <- c(
    "<!DOCTYPE html>",
    "<html lang=\"en\">",
    "<head>",
    "<meta charset=\"utf-8\">",
    sprintf("<title>%s</title>", report_escape(heading)),
    "<style>", report_style, "</style>",
    "</head>",
    "<body>",
    sprintf("<h1>%s</h1>", report_escape(heading)),
    sprintf("<p class=\"subtitle\">%s.</p>", report_escape(subtitle)),
    sections,
    sprintf(paste0("<footer>Made by sedalith %s on %s.</footer>"),
            report_escape(report_version()),
            report_escape(format(Sys.time(), "%Y-%m-%d %H:%M %Z"))),
    "</body>",
    "</html>")
  write_text_file_atomic(enc2utf8(page), file, "the report")
  invisible(file)
}

# Draws a figure into a PNG file and gives its bytes.
report_figure <- function(path, width, height, draw) {
  grDevices::png(path, width = width, height = height, res = 96)
  device <- grDevices::dev.cur()
  tryCatch(draw(), finally = grDevices::dev.off(device))
  readBin(path, "raw", n = file.size(path))
}

report_image <- function(bytes, alt) {
  sprintf("<img src=\"data:image/png;base64,%s\" alt=\"%s\">",
          base64_encode(bytes), report_escape(alt))
}

report_section <- function(id, heading, body) {
  c(sprintf("<section id=\"%s\">", id),
    sprintf("<h2>%s</h2>", report_escape(heading)), body, "</section>")
}

report_escape <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  gsub("\"", "&quot;", x, fixed = TRUE)
}

report_number <- function(x, digits = 0) {
  ifelse(is.na(x), "NA", formatC(round(x, digits), format = "f",
                                 digits = digits, big.mark = ""))
}

# A data frame as an HTML table; cells escaped unless `escape` is FALSE,
# and rows where `flag` is TRUE marked.
report_table <- function(table, header = names(table), escape = TRUE,
                         flag = NULL, numeric_columns = NULL) {
  cells <- lapply(table, as.character)
  if (escape) cells <- lapply(cells, report_escape)
  if (is.null(numeric_columns)) {
    numeric_columns <- seq_along(cells)[-1]
  }
  align <- ifelse(seq_along(cells) %in% numeric_columns, " class=\"num\"", "")
  rows <- vapply(seq_len(nrow(table)), function(i) {
    paste0(if (!is.null(flag) && flag[i]) "<tr class=\"flag\">" else "<tr>",
           paste0("<td", align, ">", vapply(cells, `[`, "", i), "</td>",
                   collapse = ""), "</tr>")
  }, "")
  c("<table>",
    paste0("<thead><tr>", paste0("<th", align, ">", header, "</th>",
                                 collapse = ""), "</tr></thead>"),
    "<tbody>", rows, "</tbody>", "</table>")
}

report_dates <- function(fit, tails, level, unit = "cm") {
  d <- fit$dates
  ages <- fit$ages
  q <- apply(ages, 2L, stats::quantile, probs = tails, names = FALSE)
  p1 <- colMeans(fit$outlier1)
  p2 <- colMeans(fit$outlier2)
  flag <- pmax(p1, p2) > 0.5
  table <- data.frame(
    id = report_escape(d$id),
    depth = vapply(d$depth, format, ""),
    c14 = sprintf("%s &plusmn; %s", report_number(d$age),
                  report_number(d$error)),
    curve = gsub("+-", "&plusmn;",
                 report_escape(date_curve_labels(d, fit$curve$name)),
                 fixed = TRUE),
    median = report_number(apply(ages, 2L, stats::median)),
    interval = sprintf("%s&ndash;%s", report_number(q[1, ]),
                       report_number(q[2, ])),
    prior = sprintf("%s / %s", vapply(d$prior1, format, ""),
                    vapply(d$prior2, format, "")),
    outlier1 = report_number(p1, 3), outlier2 = report_number(p2, 3),
    stringsAsFactors = FALSE)
  c(report_table(table, escape = FALSE, flag = flag,
                 numeric_columns = c(2:3, 5:9),
                 header = c("Lab ID", sprintf("Depth (%s)", unit),
                            "<sup>14</sup>C age (BP)", "Curve",
                            "Median (cal BP)",
                            sprintf("%s interval (cal BP)", level),
                            "Prior P(outlier) kind 1 / 2",
                            "P(outlier kind 1)", "P(outlier kind 2)")),
    sprintf(paste0("<p class=\"note\">Posterior calendar age of each dated ",
                   "depth, and the prior and posterior probabilities that ",
                   "the date is an outlier of kind 1 (a moderate shift of ",
                   "its radiocarbon age) or kind 2 (a large one). %s</p>"),
            if (any(flag)) {
              sprintf("%d date%s more likely than not to be an outlier %s marked.",
                      sum(flag), if (sum(flag) == 1L) "" else "s",
                      if (sum(flag) == 1L) "is" else "are")
            } else {
              "No date is more likely than not to be an outlier."
            }))
}

# The accumulation rate (yr/cm) per draw between neighbouring depths of a
# prediction (`fine`), and over at most 20 sections of it (`sections`):
# `top`, `bottom`, `median`, `mean`, `lower`, `upper`.
report_accumulation <- function(prediction, tails, sections = 20L) {
  depths <- prediction$depths
  ages <- prediction$ages
  rates <- function(from, to) {
    r <- (ages[, to, drop = FALSE] - ages[, from, drop = FALSE])
    r <- sweep(r, 2L, depths[to] - depths[from], `/`)
    stats <- apply(r, 2L, function(x) {
      x <- x[!is.na(x)]
      if (!length(x)) return(rep(NA_real_, 4L))
      c(stats::median(x), mean(x), stats::quantile(x, tails, names = FALSE))
    })
    stats <- matrix(stats, nrow = 4L)
    data.frame(top = depths[from], bottom = depths[to], median = stats[1, ],
               mean = stats[2, ], lower = stats[3, ], upper = stats[4, ])
  }
  n <- length(depths)
  if (n < 2L) {
    empty <- rates(integer(), integer())
    return(list(fine = empty, sections = empty))
  }
  cuts <- unique(round(seq(1, n, length.out = min(n, sections + 1L))))
  list(fine = rates(seq_len(n - 1L), seq_len(n - 1L) + 1L),
       sections = rates(cuts[-length(cuts)], cuts[-1L]))
}

report_plot_accumulation <- function(rates, level, unit = "cm") {
  graphics::par(mar = c(4.5, 4.5, 1.5, 1.5))
  if (!nrow(rates)) {
    graphics::plot.new()
    graphics::text(0.5, 0.5, "One depth predicted: no interval to show.")
    return(invisible())
  }
  mid <- (rates$top + rates$bottom) / 2
  ok <- is.finite(rates$lower) & is.finite(rates$upper)
  graphics::plot(range(rates$top, rates$bottom),
                 range(0, rates$lower[ok], rates$upper[ok]), type = "n",
                 xlab = sprintf("Depth (%s)", unit),
                 ylab = sprintf("Accumulation rate (yr/%s)", unit),
                 las = 1)
  graphics::polygon(c(mid[ok], rev(mid[ok])),
                    c(rates$lower[ok], rev(rates$upper[ok])),
                    col = "grey80", border = NA)
  graphics::lines(mid, rates$median, lwd = 1.5)
  graphics::legend("topleft", legend = c(sprintf("%s interval", level),
                                         "Median"),
                   fill = c("grey80", NA), border = NA, lty = c(NA, 1),
                   lwd = c(NA, 1.5), bty = "n", cex = 0.85, seg.len = 1.5)
  invisible()
}

# The accumulation parameters of every section, and the gaps of the
# hiatuses, as summary() gives them.
report_parameters <- function(fit, tails, prob, level) {
  p <- fit_parameter_table(fit, tails, prob)
  digits <- ifelse(startsWith(p$parameter, "dispersion"), 3, 1)
  number <- function(x) mapply(report_number, x, digits)
  label <- attr(p, "labels")
  # The variability of the accumulation, as the CV of the age over 1 and
  # 10 depth units.
  v <- attr(p, "variability")
  if (!is.null(v)) {
    sections <- chronology_section_labels(fit)
    label <- c(label, sprintf("CV of the age over %s %s%s", v$over,
                              fit_depth_unit(fit), sections[v$section]))
    p <- rbind(p[c("median", "mean", "lower", "upper")],
               v[c("median", "mean", "lower", "upper")])
    digits <- c(digits, rep(2, nrow(v)))
  }
  substr(label, 1L, 1L) <- toupper(substr(label, 1L, 1L))
  report_table(data.frame(
    parameter = report_escape(label),
    median = number(p$median), mean = number(p$mean),
    interval = sprintf("%s&ndash;%s", number(p$lower), number(p$upper))),
    header = c("Parameter", "Median", "Mean", sprintf("%s interval", level)),
    escape = FALSE)
}

report_convergence <- function(fit) {
  d <- diagnose(fit)
  fails <- chronology_convergence_fails(d)
  problems <- chronology_convergence_problems(d)
  failing <- sum(nzchar(problems))
  chains <- attr(d, "chains")
  records <- attr(d, "records")
  verdict <- if (failing) {
    sprintf(paste0("<p class=\"verdict fail\">Not converged: %d of %d ",
                   "parameters fail the checks (%s). Run the sampler longer, ",
                   "raising <code>iterations</code> and <code>burn_in</code> ",
                   "of fit_chronology().</p>"),
            failing, nrow(d), report_escape(chronology_convergence_rule()))
  } else {
    sprintf(paste0("<p class=\"verdict pass\">Converged: all %d parameters ",
                   "pass the checks (%s).</p>"), nrow(d),
            report_escape(chronology_convergence_rule()))
  }
  mark <- function(text, failed) ifelse(failed, paste0(text, "*"), text)
  table <- data.frame(
    parameter = d$parameter,
    id = ifelse(is.na(d$id), "", d$id),
    rhat = mark(format_rhat(d$rhat), fails$rhat),
    ess_bulk = mark(format_ess(d$ess_bulk), fails$ess_bulk),
    ess_tail = format_ess(d$ess_tail),
    unchanged = mark(format_share(d$unchanged), fails$unchanged),
    stringsAsFactors = FALSE)
  c(verdict,
    sprintf(paste0("<p class=\"note\">%d chain%s of %d kept records%s; ",
                   "rank-normalised split R-hat, bulk and tail effective ",
                   "sample sizes and the share of consecutive records ",
                   "unchanged. Values that fail are marked *.</p>"),
            chains, if (chains == 1L) "" else "s", records,
            if (chains == 1L) "" else " each"),
    report_table(table, flag = nzchar(problems), numeric_columns = 3:6,
                 header = c("Parameter", "Lab ID", "R-hat", "Bulk ESS",
                            "Tail ESS", "Unchanged")))
}

report_settings <- function(fit, prediction) {
  s <- fit$settings
  seed_text <- function(seed) {
    if (is.null(seed)) "none (the session's random numbers)" else format(seed)
  }
  rows <- c(
    "Sampler" = if (is.null(s$sampler)) "classic" else s$sampler,
    "Chains" = format(if (is.null(s$chains)) 1L else s$chains),
    "Iterations per chain" = format(s$iterations),
    "Burn-in" = format(s$burn_in),
    "Thinning" = format(s$thinning),
    "Kept records (all chains)" = format(s$records),
    "Seed of the fit" = seed_text(s$seed),
    "Calibration curve" = if (is.null(fit$dates$curve)) fit$curve$name else
      sprintf("%s; dates on %s", fit$curve$name,
              curves_phrase(date_curve_names(fit$dates$curve, fit$curve$name))),
    "Predicted depths" = sprintf("%d, from %s to %s %s",
                                 length(prediction$depths),
                                 format(min(prediction$depths)),
                                 format(max(prediction$depths)),
                                 prediction_depth_unit(prediction)),
    "Minimum age (top of the core)" = sprintf("%s cal BP",
                                              format(prediction$minimum_age)),
    "Seed of the prediction" = seed_text(prediction$seed),
    "sedalith" = report_version(),
    "R" = R.version.string,
    "Platform" = R.version$platform,
    "Date" = format(Sys.time(), "%Y-%m-%d %H:%M %Z"))
  report_table(data.frame(setting = names(rows), value = unname(rows),
                          stringsAsFactors = FALSE),
               header = c("Setting", "Value"), numeric_columns = integer())
}

report_version <- function() {
  tryCatch(format(utils::packageVersion("sedalith")),
           error = function(e) "(version unknown)")
}

# The citations of the package and of the fit's curve, from the package's
# CITATION file.
report_citations <- function(fit) {
  entries <- tryCatch(utils::citation("sedalith"), error = function(e) NULL)
  name <- fit$curve$name
  if (is.null(entries)) {
    return(paste0("<p>Cite sedalith and the calibration curve ",
                  report_escape(name), "; citation(\"sedalith\") lists ",
                  "them.</p>"))
  }
  text <- vapply(seq_along(entries), function(i) {
    format(entries[i], style = "textVersion")
  }, "")
  titles <- vapply(seq_along(entries), function(i) entries[i]$title, "")
  # The bundled curves of the fit and of its dates; a post-bomb zone is
  # cited with the curve it is joined to.
  keys <- c(names(curve_bundled_names)[match(name, curve_bundled_names)],
            fit$dates$curve)
  keys <- unique(keys[keys %in% names(curve_bundled_names)])
  keys <- unique(c(keys, curve_postbomb_base[intersect(keys, names(curve_postbomb_base))]))
  cited <- curve_bundled_names[keys]
  cited[keys %in% names(curve_postbomb_base)] <- "1950-2019"
  curve <- which(vapply(titles, function(title) {
    any(vapply(cited, grepl, logical(1), x = title, fixed = TRUE))
  }, logical(1)))
  items <- c(text[1], text[curve])
  c(sprintf("<p>Please cite the package and the calibration curve%s:</p>",
            if (length(curve)) "" else
              sprintf(" (%s, a curve file: cite its source)",
                      report_escape(name))),
    "<ul>", sprintf("<li>%s</li>", report_escape(items)), "</ul>")
}

# Base64 of a raw vector (RFC 4648), in base R.
base64_encode <- function(bytes) {
  n <- length(bytes)
  if (!n) return("")
  pad <- (3L - n %% 3L) %% 3L
  b <- matrix(as.integer(c(bytes, as.raw(integer(pad)))), nrow = 3L)
  v <- b[1L, ] * 65536L + b[2L, ] * 256L + b[3L, ]
  index <- rbind(v %/% 262144L, (v %/% 4096L) %% 64L, (v %/% 64L) %% 64L,
                 v %% 64L)
  chars <- base64_alphabet[as.vector(index) + 1L]
  if (pad) chars[length(chars) - seq_len(pad) + 1L] <- "="
  paste(chars, collapse = "")
}

base64_alphabet <- c(LETTERS, letters, 0:9, "+", "/")

report_style <- c(
  "body { font-family: Helvetica, Arial, sans-serif; max-width: 960px;",
  "  margin: 2em auto; padding: 0 1em; color: #222; line-height: 1.4; }",
  "h1 { margin-bottom: 0.1em; }",
  "h2 { border-bottom: 1px solid #ccc; padding-bottom: 0.2em;",
  "  margin-top: 1.6em; }",
  ".subtitle { color: #555; margin-top: 0; }",
  "img { max-width: 100%; height: auto; display: block; }",
  "table { border-collapse: collapse; font-size: 0.85em; margin: 0.5em 0; }",
  "th, td { padding: 0.2em 0.6em; border-bottom: 1px solid #e4e4e4;",
  "  text-align: left; }",
  "th { background: #f2f2f2; }",
  "td.num, th.num { text-align: right; }",
  "tr.flag td { background: #fde8e8; }",
  ".note { color: #555; font-size: 0.85em; }",
  ".verdict { font-weight: bold; }",
  ".verdict.pass { color: #1a6b1a; }",
  ".verdict.fail { color: #a31515; }",
  "footer { margin-top: 2em; color: #777; font-size: 0.8em; }",
  "@media print { body { margin: 0; max-width: none; } }")
