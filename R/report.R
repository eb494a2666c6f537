#' A one-page report of a fitted chronology
#'
#' Writes one self-contained HTML page about a core's chronology, to hand
#' to a co-author or keep with the data: the age-depth figure; a methods
#' paragraph that names the model, the calibration curves of the dates
#' (with their citations), the priors, the sampler and its settings, the
#' verdict of the convergence checks and the prediction; the table of dates
#' with their depth, radiocarbon age and error, curve, posterior calendar
#' age and the prior and posterior probabilities that each is an outlier
#' of kind 1 and 2; the table of ages by depth (the prediction's median,
#' central interval and mean at every predicted depth, as
#' `as.data.frame(prediction)` gives it); the accumulation rate by depth,
#' as a figure and a table; the posterior of the accumulation parameters;
#' the convergence table and its verdict (see [diagnose()]); the settings
#' and seeds of the fit and the prediction, the versions of sedalith and R
#' and the date; and the full citations, with their DOIs, of the package
#' and of the calibration curves used.
#'
#' The page gives one accumulation rate of the core, wherever it states
#' one: the age at the deepest predicted depth less the age at the top,
#' over their depth difference, per draw (median and central interval).
#' The accumulation mean of the model, a parameter of its Poisson-gamma
#' accumulation, is named as such (see [accumulation_prior()]).
#'
#' Every text the fit holds (lab codes, curve names, priors, settings) is
#' escaped. An edited fit whose numbers the figures compute with are not
#' numbers (ages, errors, depths, reservoir offsets, the sampler's
#' counts), or whose curves or depth unit are unknown, is refused with a
#' message that names the part.
#'
#' The figures are drawn with base graphics and embedded in the page as PNG
#' images in `data:` URIs (encoded by the package itself), so the page
#' needs no other file, no network and no script: it opens in any browser
#' and can be sent by mail. The file is written under a temporary name in
#' its folder and renamed into place, so that no reader sees part of it.
#' A file written over keeps its permissions; a symbolic link is kept and
#' its target written; a FIFO or a device is written in place (a run that
#' fails may leave part of its output there). A read-only file is refused.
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
  fit <- fit_entry(fit)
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

  ages <- chronology_prediction_table(prediction, prob)
  core_rate <- report_core_rate(fit, tails)
  sections <- c(
    report_section("age-depth", "Age-depth model", c(
      report_image(figure("age-depth", 900, 680, function() {
        plot(fit, prediction = prediction, prob = prob,
             legend = report_legend_corner(fit, prediction))
      }), "Age-depth model"),
      sprintf(paste0("<p class=\"note\">Calibrated dates at their depths, ",
                     "the %s credible interval and the median of the ",
                     "calendar ages predicted at %d depths from %s to %s ",
                     "%s. Dates more likely than not to be outliers are ",
                     "in red.</p>"), level, length(prediction$depths),
              report_escape(format(min(prediction$depths))),
              report_escape(format(max(prediction$depths))),
              report_escape(at)))),
    report_section("methods", "Methods",
                   report_methods(fit, prediction, core_rate, level)),
    report_section("dates", "Dates", report_dates(fit, tails, level, unit)),
    report_section("ages", "Ages by depth",
                   report_ages(ages, level, at)),
    report_section("accumulation", "Accumulation rate by depth", c(
      report_image(figure("accumulation", 900, 420, function() {
        report_plot_accumulation(rates$fine, level, at)
      }), "Accumulation rate by depth"),
      report_table(data.frame(
        depths = sprintf("%s\u2013%s",
                         vapply(rates$sections$top, format, ""),
                         vapply(rates$sections$bottom, format, "")),
        median = report_number(rates$sections$median, 1),
        mean = report_number(rates$sections$mean, 1),
        interval = sprintf("%s\u2013%s",
                           report_number(rates$sections$lower, 1),
                           report_number(rates$sections$upper, 1))),
        header = c(sprintf("Depths (%s)", at),
                   sprintf("Median (%s)", rate_unit),
                   sprintf("Mean (%s)", rate_unit),
                   sprintf("%s interval (%s)", level, rate_unit))),
      sprintf(paste0("<p class=\"note\">Per draw, the difference of the ",
                     "predicted ages at the ends of each interval over its ",
                     "length; the figure between every two neighbouring ",
                     "depths of the prediction (median and %s interval), ",
                     "the table over sections of the core. Over the whole ",
                     "core, %s.</p>"), level,
              report_html(report_rate_text(core_rate, level, rate_unit))))),
    report_section("parameters", "Accumulation parameters", c(
      report_image(figure("parameters", 900, 380, function() {
        chronology_plot_parameters(fit)
      }), "Prior and posterior of the accumulation parameters"),
      report_parameters(fit, tails, prob, level),
      sprintf(paste0("<p class=\"note\">Histograms of the posterior and, in ",
                     "red, the prior: of the accumulation rate the core had ",
                     "over its dated range (the age at its base less the ",
                     "age at its top, over its depth), of the model's ",
                     "accumulation mean (%s) and of the ",
                     "coefficient of variation of the age accumulated over ",
                     "1 depth unit. A vague prior is named, not drawn. Over ",
                     "its dated range, %s.</p>"),
              if (identical(fit_accumulation_model(fit), "gamma")) {
                "the mean of its gamma-process accumulation per depth unit"
              } else {
                paste0("the mean of its Poisson-gamma accumulation per depth ",
                       "unit, without the increment every interval between ",
                       "dated depths adds")
              },
              report_html(report_rate_text(core_rate, level, rate_unit))))),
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

# Numbers as text of `digits` decimals; what is not a number (an edited
# fit) as the text it is, escaped with every other cell.
report_number <- function(x, digits = 0) {
  if (!is.numeric(x)) return(as.character(x))
  ifelse(is.na(x), "NA", formatC(round(x, digits) + 0, format = "f",
                                 digits = digits, big.mark = ""))
}

# "4426\u20134637", or "-56 to -35" where an end is negative, so that a
# minus sign never reads as the dash.
report_interval <- function(lower, upper, digits = 0) {
  text <- sprintf("%s\u2013%s", report_number(lower, digits),
                  report_number(upper, digits))
  negative <- is.numeric(lower) & !is.na(lower) & round(lower, digits) < 0
  text[negative] <- sprintf("%s to %s", report_number(lower[negative], digits),
                            report_number(upper[negative], digits))
  text
}

# Text as HTML: escaped, then the en dash and plus-minus sign written as
# entities, so that the page reads alike in any editor.
report_html <- function(x) {
  x <- report_escape(as.character(x))
  x <- gsub("\u2013", "&ndash;", x, fixed = TRUE)
  x <- gsub("\u00b1", "&plusmn;", x, fixed = TRUE)
  x <- gsub("\u00d7", "&times;", x, fixed = TRUE)
  x
}

# A data frame of plain text as an HTML table, every cell and heading
# escaped; rows where `flag` is TRUE marked, the cells of `nowrap`
# columns (lab codes) kept on one line.
report_table <- function(table, header = names(table), flag = NULL,
                         numeric_columns = NULL, nowrap = integer()) {
  cells <- lapply(table, function(column) report_html(column))
  if (is.null(numeric_columns)) {
    numeric_columns <- seq_along(cells)[-1]
  }
  classes <- lapply(seq_along(cells), function(j) {
    c(if (j %in% numeric_columns) "num", if (j %in% nowrap) "nowrap")
  })
  align <- vapply(classes, function(c) {
    if (length(c)) sprintf(" class=\"%s\"", paste(c, collapse = " ")) else ""
  }, "")
  rows <- vapply(seq_len(nrow(table)), function(i) {
    paste0(if (!is.null(flag) && isTRUE(flag[i])) "<tr class=\"flag\">" else "<tr>",
           paste0("<td", align, ">", vapply(cells, `[`, "", i), "</td>",
                   collapse = ""), "</tr>")
  }, "")
  c("<table>",
    paste0("<thead><tr>", paste0("<th", align, ">", report_html(header),
                                 "</th>", collapse = ""), "</tr></thead>"),
    "<tbody>", rows, "</tbody>", "</table>")
}

report_dates <- function(fit, tails, level, unit = "cm") {
  d <- fit$dates
  ages <- fit_draws(fit, "ages")
  q <- apply(ages, 2L, stats::quantile, probs = tails, names = FALSE)
  p1 <- colMeans(fit_draws(fit, "outlier1"))
  p2 <- colMeans(fit_draws(fit, "outlier2"))
  flag <- pmax(p1, p2) > 0.5
  text <- function(x) vapply(x, function(v) format(v), "")
  table <- data.frame(
    id = as.character(d$id),
    depth = text(d$depth),
    c14 = sprintf("%s \u00b1 %s", report_number(d$age),
                  report_number(d$error)),
    curve = gsub(text_plus_minus(), "\u00b1",
                 date_curve_labels(d, fit$curve$name), fixed = TRUE),
    median = report_number(apply(ages, 2L, stats::median)),
    interval = report_interval(q[1, ], q[2, ]),
    prior = sprintf("%s / %s", text(d$prior1), text(d$prior2)),
    outlier1 = report_number(p1, 3), outlier2 = report_number(p2, 3),
    stringsAsFactors = FALSE)
  c(report_table(table, flag = flag, numeric_columns = c(2:3, 5:9),
                 nowrap = c(1L, 3L, 6L),
                 header = c("Lab ID", sprintf("Depth (%s)", unit),
                            report_date_heading(d, fit$curve$name), "Curve",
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

# The heading of the dates' ages: radiocarbon ages, calendar ages, or
# both (dates BP), as the summary heads them.
report_date_heading <- function(dates, curve) {
  calendar <- date_curve_names(dates$curve, curve, nrow(dates)) == "calendar"
  if (all(calendar)) "Calendar age (cal BP)" else
    if (any(calendar)) "Date (BP)" else "\u00b9\u2074C age (BP)"
}

# The table of ages by depth, the prediction's: depth, median, the
# interval and the mean.
report_ages <- function(ages, level, unit) {
  c(report_table(data.frame(
    depth = vapply(ages$depth, format, ""),
    median = report_number(ages$median),
    interval = report_interval(ages$lower, ages$upper),
    mean = report_number(ages$mean), stringsAsFactors = FALSE),
    header = c(sprintf("Depth (%s)", unit), "Median (cal BP)",
               sprintf("%s interval (cal BP)", level), "Mean (cal BP)"),
    numeric_columns = 1:4, nowrap = 3L),
    sprintf(paste0("<p class=\"note\">The calendar age of every depth of ",
                   "the prediction: its median, %s central credible ",
                   "interval and mean, in years before 1950 CE. ",
                   "as.data.frame(predict(fit)) gives the same table, ready ",
                   "for write.csv().</p>"), level))
}

# The core's accumulation rate over its dated range, per draw of the fit:
# the age at its deepest dated depth less the age at its shallowest, over
# their depth difference (for a core of one section, the rate summary()
# prints); its median and central interval.
report_core_rate <- function(fit, tails) {
  depth <- fit$dates$depth
  top <- which.min(depth)
  bottom <- which.max(depth)
  if (!length(depth) || depth[bottom] <= depth[top]) return(NULL)
  ages <- fit_draws(fit, "ages")
  r <- (ages[, bottom] - ages[, top]) / (depth[bottom] - depth[top])
  r <- r[is.finite(r)]
  if (!length(r)) return(NULL)
  list(median = stats::median(r),
       interval = stats::quantile(r, tails, names = FALSE),
       top = depth[top], bottom = depth[bottom], unit = fit_depth_unit(fit))
}

# "from 0 to 99.5 cm, 22.1 yr/cm (95% interval 20.3-24.0)", the one
# figure the page gives for the core's rate.
report_rate_text <- function(rate, level, rate_unit) {
  if (is.null(rate)) return("the rate cannot be given: the core has one dated depth")
  sprintf("from %s to %s %s, the core accumulated at %s %s (%s interval %s\u2013%s)",
          format(rate$top), format(rate$bottom), rate$unit,
          report_number(rate$median, 1),
          rate_unit, level, report_number(rate$interval[1], 1),
          report_number(rate$interval[2], 1))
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
  # The legend above the plotting region, clear of the data.
  graphics::par(mar = c(4.5, 4.5, 3, 1.5))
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
  usr <- graphics::par("usr")
  graphics::legend(usr[1], usr[4], yjust = 0, xpd = TRUE, horiz = TRUE,
                   legend = c(sprintf("%s interval", level), "Median"),
                   fill = c("grey80", NA), border = NA, lty = c(NA, 1),
                   lwd = c(NA, 1.5), bty = "n", cex = 0.85, seg.len = 1.5)
  invisible()
}

# The corner of the age-depth figure with the least of the core in it:
# the top right (old ages at the top) unless the ages of the dates or of
# the prediction reach into it, then the bottom left, the bottom right,
# the top left.
report_legend_corner <- function(fit, prediction) {
  ages <- c(as.vector(apply(prediction$ages, 2L, stats::quantile,
                            c(0.025, 0.5, 0.975), na.rm = TRUE)),
            as.vector(apply(fit_draws(fit, "ages"), 2L, stats::quantile,
                            c(0.025, 0.5, 0.975))))
  depth_of <- function(d, unit) depth_convert(d, unit, "cm")
  depths <- c(rep(depth_of(prediction$depths, prediction_depth_unit(prediction)),
                  each = 3L),
              rep(depth_of(fit$dates$depth, fit_depth_unit(fit)), each = 3L))
  keep <- is.finite(ages) & is.finite(depths)
  ages <- ages[keep]
  depths <- depths[keep]
  if (!length(ages)) return("topright")
  a <- (ages - min(ages)) / max(diff(range(ages)), 1)
  d <- (depths - min(depths)) / max(diff(range(depths)), 1e-9)
  corners <- list(topright = a > 0.55 & d < 0.35,
                  bottomleft = a < 0.45 & d > 0.65,
                  bottomright = a > 0.55 & d > 0.65,
                  topleft = a < 0.45 & d < 0.35)
  names(corners)[which.min(vapply(corners, sum, 0))]
}

# The accumulation parameters of every section, and the gaps of the
# hiatuses, as summary() gives them; the accumulation rate of the model
# named as the parameter it is, apart from the core's rate.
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
    parameter = label,
    median = number(p$median), mean = number(p$mean),
    interval = sprintf("%s\u2013%s", number(p$lower), number(p$upper)),
    stringsAsFactors = FALSE),
    header = c("Parameter", "Median", "Mean", sprintf("%s interval", level)),
    nowrap = 4L)
}


report_convergence <- function(fit) {
  d <- diagnose(fit)
  fails <- chronology_convergence_fails(d)
  problems <- chronology_convergence_problems(d)
  failing <- sum(nzchar(problems))
  chains <- attr(d, "chains")
  records <- attr(d, "records")
  verdict <- if (convergence_too_few(d)) {
    sprintf("<p class=\"verdict fail\">%s</p>",
            report_html(convergence_too_few_text(d, fit$settings)))
  } else if (failing) {
    # What the warning of the fit says would help, readings included.
    readings <- chronology_readings(fit)
    sprintf(paste0("<p class=\"verdict fail\">Not converged: %d of %d ",
                   "parameters fail the checks (%s). %s%s</p>"),
            failing, nrow(d), report_escape(chronology_convergence_rule()),
            if (is.null(readings)) "" else
              paste0(report_escape(readings_text(readings)), " "),
            report_escape(convergence_advice(fit, !is.null(readings))))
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
    sprintf(paste0("<p class=\"note\">%s; ",
                   "rank-normalised split R-hat, bulk and tail effective ",
                   "sample sizes and the share of consecutive records ",
                   "unchanged. Values that fail are marked *.</p>"),
            report_html(records_text(chains, records, "kept records"))),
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
    "Sampler" = s$sampler,
    "Accumulation model" = accumulation_model_text(fit_accumulation_model(fit)),
    "Chains" = format(s$chains),
    "Iterations per chain" = format(s$iterations),
    "Burn-in" = format(s$burn_in),
    "Thinning" = format(s$thinning),
    "Kept records" = report_records(s),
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

# "4 chains \u00d7 159 (636 in all)", or "159" for one chain.
report_records <- function(settings) {
  chains <- settings$chains
  records <- settings$records
  if (!is.numeric(chains) || !is.numeric(records) || chains <= 1L) {
    return(format(records))
  }
  sprintf("%d chains \u00d7 %d (%d in all)", as.integer(chains),
          as.integer(records %/% chains), as.integer(records))
}

report_version <- function() {
  tryCatch(format(utils::packageVersion("sedalith")),
           error = function(e) "(version unknown)")
}

# The entries of the package's CITATION file that a fit cites: the
# package's own (the first) and those of the bundled curves of the fit
# and of its dates, a post-bomb zone with the curve it is joined to; NULL
# without the file.
report_cited <- function(fit) {
  entries <- tryCatch(utils::citation("sedalith"), error = function(e) NULL)
  if (is.null(entries)) return(NULL)
  name <- fit$curve$name
  titles <- vapply(seq_along(entries), function(i) entries[i]$title, "")
  keys <- c(names(curve_bundled_names)[match(name, curve_bundled_names)],
            as.character(fit$dates$curve))
  keys <- unique(keys[keys %in% names(curve_bundled_names)])
  keys <- unique(c(keys, curve_postbomb_base[intersect(keys, names(curve_postbomb_base))]))
  cited <- curve_bundled_names[keys]
  cited[keys %in% names(curve_postbomb_base)] <- "1950-2019"
  curve <- which(vapply(titles, function(title) {
    any(vapply(cited, grepl, logical(1), x = title, fixed = TRUE))
  }, logical(1)))
  list(entries = entries, package = 1L, curves = curve)
}

# "Reimer et al. 2020": an entry as cited in the text.
report_short_cite <- function(entry) {
  author <- entry$author
  first <- author[1]
  name <- if (length(first$family)) first$family else
    paste(first$given, collapse = " ")
  others <- length(author) > 1L
  sprintf("%s%s %s", name, if (others) " et al." else "", entry$year)
}

# The citations of the package and of the fit's curves, in full with
# their DOIs, from the package's CITATION file.
report_citations <- function(fit) {
  cited <- report_cited(fit)
  name <- fit$curve$name
  if (is.null(cited)) {
    return(paste0("<p>Cite sedalith and the calibration curve ",
                  report_html(name), "; citation(\"sedalith\") lists ",
                  "them.</p>"))
  }
  entries <- cited$entries
  items <- vapply(c(cited$package, cited$curves), function(i) {
    format(entries[i], style = "textVersion")
  }, "")
  c(sprintf("<p>Please cite the package and the calibration curve%s:</p>",
            if (length(cited$curves)) "" else
              sprintf(" (%s, a curve file: cite its source)",
                      report_html(name))),
    "<ul>", sprintf("<li>%s</li>", report_html(items)), "</ul>")
}

# The methods paragraph: the model, the dates and their curves, the
# priors, the sampler and its settings, the convergence verdict and the
# prediction, with the citations of the package and the curves.
report_methods <- function(fit, prediction, rate, level) {
  s <- fit$settings
  d <- fit$dates
  cited <- report_cited(fit)
  cite <- function(i) {
    if (is.null(cited) || !length(i)) return("")
    sprintf(" (%s)", paste(vapply(i, function(k) {
      report_short_cite(cited$entries[k])
    }, ""), collapse = "; "))
  }
  unit <- fit_depth_unit(fit)
  names <- date_curve_names(d$curve, fit$curve$name, nrow(d))
  calendar <- names == "calendar"
  curves <- unique(names[!calendar])
  # A curve's entry by its name in the entry's title.
  curve_cite <- function(curve) {
    if (is.null(cited)) return("")
    titles <- vapply(cited$curves, function(k) cited$entries[k]$title, "")
    key <- names(curve_bundled_names)[match(curve, curve_bundled_names)]
    look <- if (!is.na(key) && key %in% names(curve_postbomb_base)) {
      c("1950-2019", curve_bundled_names[[curve_postbomb_base[[key]]]])
    } else curve
    hits <- cited$curves[vapply(titles, function(t) {
      any(vapply(look, grepl, logical(1), x = t, fixed = TRUE))
    }, logical(1))]
    cite(hits)
  }
  curve_list <- text_and(vapply(curves, function(curve) {
    key <- names(curve_bundled_names)[match(curve, curve_bundled_names)]
    label <- if (!is.na(key) && key %in% names(curve_postbomb_base)) {
      sprintf("the post-bomb curve %s", curve)
    } else if (is.na(key)) sprintf("%s (a curve of the user's)", curve) else curve
    paste0(label, curve_cite(curve))
  }, ""))
  shifted <- if (is.null(d$reservoir)) 0L else
    sum(d$reservoir != 0 | (!is.null(d$reservoir_error) & d$reservoir_error != 0))
  radiocarbon <- sum(!calendar)
  dates <- paste0(
    if (radiocarbon) sprintf("The %d radiocarbon date%s %s calibrated with %s%s",
                             radiocarbon, if (radiocarbon == 1L) "" else "s",
                             if (radiocarbon == 1L) "was" else "were",
                             curve_list,
                             if (shifted) sprintf(", %d of them after a reservoir offset (see the table of dates)",
                                                  shifted) else "") else "",
    if (radiocarbon && any(calendar)) "; " else "",
    if (any(calendar)) sprintf("%s%d calendar date%s (tie points) %s taken as normal calendar ages",
                               if (radiocarbon) "" else "The ", sum(calendar),
                               if (sum(calendar) == 1L) "" else "s",
                               if (sum(calendar) == 1L) "was" else "were") else "",
    ".")
  priors_text <- function(values) {
    values <- unique(values)
    if (length(values) == 1L) format(values) else "set per date (see the table of dates)"
  }
  prior1 <- priors_text(d$prior1)
  prior2 <- priors_text(d$prior2)
  given <- fit$priors
  prior_of <- function(list, what) {
    shown <- vapply(list, function(p) {
      if (is.null(p) || prior_is_vague(p)) {
        "the vague prior of earlier versions (improper in effect)"
      } else {
        # "a gamma prior (mean 20 yr/cm, shape 1.5), chosen from the dates"
        paste("a", sub("^gamma ", "gamma prior ",
                       prior_summary_text(p, fit_depth_unit(fit))))
      }
    }, "")
    if (!length(shown)) shown <- "the vague prior of earlier versions (improper in effect)"
    if (length(unique(shown)) == 1L) shown[1] else
      paste(sprintf("%s in section %d", shown, seq_along(shown)), collapse = ", ")
  }
  chains <- s$chains
  per_chain <- s$records %/% max(1L, chains)
  sampler <- if (identical(s$sampler, "adaptive")) {
    paste0("the adaptive Markov chain Monte Carlo sampler of sedalith ",
           "(Metropolis-Hastings moves of the ages, of runs of neighbouring ",
           "ages and of the accumulation parameters, with proposal scales ",
           "tuned during the burn-in and then frozen)")
  } else {
    "the classic single-site Metropolis sampler of sedalith"
  }
  structure <- c(
    if (length(fit$hiatus)) sprintf("a hiatus at %s %s", text_and(format(fit$hiatus)), unit),
    if (length(fit$boundary)) sprintf("a boundary at %s %s", text_and(format(fit$boundary)), unit),
    if (NROW(fit$slump)) "slumps removed from the depth scale")
  verdict <- paste0(" ", convergence_message_text(diagnose(fit)))
  text <- paste0(
    sprintf("The age-depth model was fitted with the R package sedalith %s%s. ",
            report_version(), cite(cited$package)),
    dates,
    sprintf(paste0(" The model places the calendar ages of the %d dated ",
                   "depths in depth order, linked by %s model of ",
                   "sediment accumulation%s, and lets ",
                   "each date be an outlier of two kinds, a moderate shift ",
                   "of its radiocarbon age (prior probability %s) or a ",
                   "large one (%s). The accumulation mean had %s, its ",
                   "dispersion %s."),
            length(unique(d$depth)),
            if (identical(fit_accumulation_model(fit), "gamma")) {
              paste0("a gamma-process (the age accumulated over a depth ",
                     "gamma-distributed, its shape proportional to the depth)")
            } else "a Poisson-gamma (Tweedie)",
            if (length(structure)) paste0(" with ", text_and(structure)) else "",
            prior1, prior2,
            prior_of(given$accumulation, "accumulation"),
            prior_of(given$dispersion, "dispersion")),
    sprintf(paste0(" The posterior was sampled with %s: %s of %d ",
                   "iterations, the first %d of each discarded as burn-in ",
                   "and every %s kept, %s%s.%s"),
            sampler,
            if (chains == 1L) "one chain" else sprintf("%d chains", chains),
            s$iterations, s$burn_in,
            if (identical(as.integer(s$thinning), 1L)) "iteration" else
              sprintf("%s iteration", ordinal(s$thinning)),
            records_text(chains, per_chain, "kept records"),
            if (is.null(s$seed)) "" else sprintf(" (seed %s)", format(s$seed)),
            verdict),
    sprintf(paste0(" Calendar ages were predicted at %d depths from %s to ",
                   "%s %s with a minimum age of %s cal BP and are given as ",
                   "medians with %s central credible intervals, in cal BP ",
                   "(years before 1950 CE); %s."),
            length(prediction$depths), format(min(prediction$depths)),
            format(max(prediction$depths)), prediction_depth_unit(prediction),
            format(prediction$minimum_age), level,
            report_rate_text(rate, level,
                             sprintf("yr/%s", prediction_depth_unit(prediction)))))
  sprintf("<p>%s</p>", report_html(text))
}

# "5th", "2nd": the thinning as an ordinal.
ordinal <- function(n) {
  n <- as.integer(n)
  suffix <- if (n %% 100L %in% 11:13) "th" else
    switch(as.character(n %% 10L), "1" = "st", "2" = "nd", "3" = "rd", "th")
  paste0(n, suffix)
}

# The convergence verdict as a sentence of the methods.
convergence_message_text <- function(d) {
  if (convergence_too_few(d)) return(convergence_too_few_text(d))
  failing <- sum(nzchar(chronology_convergence_problems(d)))
  if (failing) {
    sprintf(paste0("The chains had not converged by the checks of ",
                   "diagnose() (%s): %d of %d parameters failed them."),
            chronology_convergence_rule(), failing, nrow(d))
  } else {
    sprintf("All %d parameters passed the convergence checks of diagnose() (%s).",
            nrow(d), chronology_convergence_rule())
  }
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
  "td.nowrap, th.nowrap { white-space: nowrap; }",
  "#methods p { max-width: 48em; }",
  ".verdict { font-weight: bold; }",
  ".verdict.pass { color: #1a6b1a; }",
  ".verdict.fail { color: #a31515; }",
  "footer { margin-top: 2em; color: #777; font-size: 0.8em; }",
  "@media print { body { margin: 0; max-width: none; } }")
