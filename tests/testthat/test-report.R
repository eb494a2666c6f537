# The one-page report of a real core (MSB2K, a short fit).

report_core <- local({
  path <- system.file("extdata", "MSB2K_combined_untied_dets.txt",
                      package = "sedalith")
  fit <- fit_chronology(utils::read.table(path, header = TRUE),
                        iterations = 1000, burn_in = 200, thinning = 5,
                        seed = 1)
  list(fit = fit, prediction = predict(fit, seed = 1))
})

# Base64 decoding (RFC 4648), written apart from the package's encoder.
decode_base64 <- function(text) {
  alphabet <- c(LETTERS, letters, 0:9, "+", "/")
  chars <- strsplit(gsub("=", "", text, fixed = TRUE), "")[[1]]
  bits <- unlist(lapply(match(chars, alphabet) - 1L, function(v) {
    as.integer(intToBits(v))[6:1]
  }))
  bits <- bits[seq_len(length(bits) %/% 8L * 8L)]
  m <- matrix(bits, nrow = 8L)
  as.raw(colSums(m * 2^(7:0)))
}

# The rows of the table in a section of the page, as character matrices of
# the cells' text.
section_rows <- function(html, id) {
  pattern <- sprintf("(?s)<section id=\"%s\">.*?</section>", id)
  section <- regmatches(html, regexpr(pattern, html, perl = TRUE))
  rows <- regmatches(section, gregexpr("(?s)<tr[^>]*><td.*?</tr>", section,
                                       perl = TRUE))[[1]]
  cells <- lapply(rows, function(r) {
    cells <- regmatches(r, gregexpr("(?s)<td[^>]*>.*?</td>", r, perl = TRUE))[[1]]
    gsub("<[^>]+>", "", cells)
  })
  do.call(rbind, cells)
}

make_report <- function(...) {
  folder <- withr::local_tempdir(.local_envir = parent.frame())
  file <- file.path(folder, "MSB2K.html")
  out <- report(report_core$fit, file, prediction = report_core$prediction,
                title = "MSB2K <peat>", ...)
  list(folder = folder, file = file, out = out,
       html = paste(readLines(file, encoding = "UTF-8"), collapse = "\n"))
}

test_that("base64 encoding follows RFC 4648", {
  cases <- c("", "f", "fo", "foo", "foob", "fooba", "foobar")
  expected <- c("", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy")
  for (i in seq_along(cases)) {
    expect_identical(sedalith:::base64_encode(charToRaw(cases[i])), expected[i])
  }
  bytes <- as.raw(c(0:255, 255:0, 7))
  encoded <- sedalith:::base64_encode(bytes)
  expect_match(encoded, "^[A-Za-z0-9+/]+=*$")
  expect_identical(decode_base64(encoded), bytes)
})

test_that("the report of a core holds every part", {
  r <- make_report()
  html <- r$html
  fit <- report_core$fit
  expect_identical(r$out, r$file)
  # Written under a temporary name and renamed: nothing else is left.
  expect_identical(list.files(r$folder, all.files = TRUE, no.. = TRUE),
                   "MSB2K.html")
  expect_length(list.files(tempdir(), pattern = "^sedalith-report-"), 0)

  expect_match(html, "<title>MSB2K &lt;peat&gt;</title>", fixed = TRUE)
  expect_match(html, "<h1>MSB2K &lt;peat&gt;</h1>", fixed = TRUE)
  for (id in c("age-depth", "dates", "accumulation", "parameters",
               "convergence", "settings", "citations")) {
    expect_match(html, sprintf("<section id=\"%s\">", id), fixed = TRUE)
  }

  # The dates: one row per date, with the posterior of the fit.
  rows <- section_rows(html, "dates")
  s <- summary(fit)
  expect_equal(nrow(rows), nrow(fit$dates))
  expect_identical(rows[, 1], fit$dates$id)
  expect_identical(as.numeric(rows[, 2]), fit$dates$depth)
  expect_identical(rows[, 3], sprintf("%.0f &plusmn; %.0f", fit$dates$age,
                                      fit$dates$error))
  expect_true(all(rows[, 4] == "IntCal20"))
  expect_identical(as.numeric(rows[, 5]), round(s$median))
  expect_identical(rows[, 6], sprintf("%.0f&ndash;%.0f", round(s$lower),
                                      round(s$upper)))
  expect_true(all(rows[, 7] == "0.05 / 0.001"))
  expect_identical(as.numeric(rows[, 8]), round(s$outlier1, 3))
  expect_identical(as.numeric(rows[, 9]), round(s$outlier2, 3))

  # Accumulation by sections of the core, from the prediction's ages.
  rows <- section_rows(html, "accumulation")
  expect_lte(nrow(rows), 20)
  a <- report_core$prediction$ages
  d <- report_core$prediction$depths
  expect_identical(rows[1, 1], sprintf("%s&ndash;%s", d[1], d[6]))
  first <- (a[, 6] - a[, 1]) / (d[6] - d[1])
  expect_equal(as.numeric(rows[1, 2]), round(median(first), 1))
  expect_identical(rows[1, 4], sprintf("%.1f&ndash;%.1f",
                                       round(quantile(first, 0.025), 1),
                                       round(quantile(first, 0.975), 1)))
  expect_match(html, "Median (yr/cm)", fixed = TRUE)

  rows <- section_rows(html, "parameters")
  expect_identical(rows[, 1], c("Accumulation rate (yr/cm)", "Model's accumulation mean (yr/cm)",
                                "Model's dispersion", "CV of the age over 1 cm",
                                "CV of the age over 10 cm"))
  n <- ncol(fit$ages)
  core <- (fit$ages[, n] - fit$ages[, 1]) / diff(range(fit$dates$depth))
  expect_equal(as.numeric(rows[1, 2]), round(median(core), 1))
  expect_equal(as.numeric(rows[2, 2]), round(median(fit$accumulation_rate), 1))
  expect_match(html, "alt=\"Prior and posterior of the accumulation parameters\"",
               fixed = TRUE)

  # Convergence: every parameter, and the verdict of diagnose().
  rows <- section_rows(html, "convergence")
  diagnostics <- diagnose(fit)
  expect_identical(rows[, 1], diagnostics$parameter)
  failing <- sum(nzchar(sedalith:::chronology_convergence_problems(diagnostics)))
  expect_match(html, if (failing) {
    sprintf("Not converged: %d of %d parameters fail", failing,
            nrow(diagnostics))
  } else {
    "Converged: all"
  }, fixed = TRUE)

  rows <- section_rows(html, "settings")
  settings <- stats::setNames(rows[, 2], rows[, 1])
  expect_identical(settings[["Sampler"]], "adaptive")
  expect_identical(settings[["Chains"]], "4")
  expect_identical(settings[["Iterations per chain"]], "1000")
  expect_identical(settings[["Burn-in"]], "200")
  expect_identical(settings[["Thinning"]], "5")
  expect_identical(settings[["Seed of the fit"]], "1")
  expect_identical(settings[["Seed of the prediction"]], "1")
  expect_identical(settings[["sedalith"]],
                   as.character(utils::packageVersion("sedalith")))
  expect_identical(settings[["R"]], R.version.string)
  expect_match(settings[["Date"]], format(Sys.Date()), fixed = TRUE)

  expect_match(html, "Reimer, P. J. et al. (2020). The IntCal20", fixed = TRUE)
  expect_match(html, "R package version", fixed = TRUE)
  expect_no_match(html, "Hogg|Heaton")

  # Self-contained: three PNG images in data URIs, nothing fetched, no script.
  images <- regmatches(html, gregexpr("<img src=\"[^\"]*\"", html))[[1]]
  expect_length(images, 3)
  expect_true(all(startsWith(images, "<img src=\"data:image/png;base64,")))
  expect_no_match(html, "<script|<link|https?://|url\\(")
  sizes <- list(c(680, 900), c(420, 900), c(380, 900))
  for (i in seq_along(images)) {
    bytes <- decode_base64(sub("^<img src=\"data:image/png;base64,(.*)\"$",
                               "\\1", images[i]))
    expect_identical(bytes[1:8], as.raw(c(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a,
                                          0x1a, 0x0a)))
    if (requireNamespace("png", quietly = TRUE)) {
      pixels <- png::readPNG(bytes)
      expect_equal(dim(pixels)[1:2], sizes[[i]])
      expect_gt(stats::sd(pixels[, , 1]), 0.05)
    }
  }
})

test_that("a report replaces its file, and makes its own prediction when given none", {
  folder <- withr::local_tempdir()
  file <- file.path(folder, "core.html")
  writeLines("old", file)
  report(report_core$fit, file, seed = 2, prob = 0.68)
  html <- paste(readLines(file), collapse = "\n")
  expect_match(html, "<h1>Age-depth model</h1>", fixed = TRUE)
  expect_match(html, "68% interval (cal BP)", fixed = TRUE)
  rows <- section_rows(html, "settings")
  expect_identical(rows[rows[, 1] == "Seed of the prediction", 2], "2")
  expect_identical(list.files(folder), "core.html")
})

test_that("the report cites the curve the fit used", {
  fit <- report_core$fit
  cases <- list(
    list(name = "IntCal20", cited = "Reimer", not = "Hogg|Heaton|its source"),
    list(name = "SHCal20", cited = "Hogg", not = "Reimer|Heaton|its source"),
    list(name = "Marine20", cited = "Heaton", not = "Reimer|Hogg|its source"),
    list(name = "my-curve.14C", cited = "my-curve.14C, a curve file: cite its source",
         not = "Reimer|Hogg|Heaton"),
    # A post-bomb zone with the curve it is joined to, and the curves of
    # the dates.
    list(name = "SH3", cited = "Hua, Q. et al. (2022)", not = "Reimer|Heaton|its source"),
    list(name = "SH3", cited = "Hogg", not = "Reimer|Heaton|its source"),
    list(name = "IntCal20", dates = "marine20", cited = "Heaton", not = "Hogg|Hua|its source"))
  for (case in cases) {
    fit$curve$name <- case$name
    fit$dates$curve <- case$dates
    text <- paste(sedalith:::report_citations(fit), collapse = "\n")
    expect_match(text, case$cited, fixed = TRUE, info = case$name)
    expect_match(text, "sedalith: Bayesian age-depth models", fixed = TRUE)
    expect_no_match(text, case$not)
  }
})

test_that("bad report arguments are refused with what to do", {
  fit <- report_core$fit
  other <- predict(fit_chronology(simulate_core(4, seed = 1), iterations = 400,
                                  burn_in = 200, thinning = 5, seed = 1,
                                  chains = 1), seed = 1)
  folder <- withr::local_tempdir()
  file <- file.path(folder, "core.html")
  cases <- list(
    list(quote(report(fit$dates, file)), "fitted by fit_chronology"),
    list(quote(report(fit, file.path(folder, "no", "core.html"))), "existing folder"),
    list(quote(report(fit, folder)), "is a folder"),
    list(quote(report(fit, file, prediction = other)), "made by predict() from this fit"),
    list(quote(report(fit, file, prediction = fit)), "made by predict() from this fit"),
    list(quote(report(fit, file, title = c("a", "b"))), "`title` must be a single"),
    list(quote(report(fit, file, prob = 95)), "strictly between 0 and 1"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
  expect_false(file.exists(file))
})

test_that("the report renders in a headless browser, the age-depth figure shown", {
  skip_on_cran()
  browser <- Sys.which(c("chromium", "chromium-browser"))
  browser <- browser[nzchar(browser)]
  skip_if(!length(browser), "Chromium is not installed")
  skip_if_not_installed("png")
  r <- make_report()
  profile <- withr::local_tempdir()
  shot <- file.path(r$folder, "screenshot.png")
  log <- file.path(r$folder, "chromium.log")
  root <- identical(Sys.info()[["effective_user"]], "root")
  args <- c("--headless", if (root) "--no-sandbox", "--disable-gpu",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
            "--hide-scrollbars", paste0("--user-data-dir=", profile),
            paste0("--screenshot=", shot), "--window-size=1200,2000",
            paste0("file://", normalizePath(r$file)))
  status <- system2(browser[[1]], shQuote(args), stdout = log, stderr = log,
                    timeout = 120)
  expect_true(file.exists(shot), info = paste(readLines(log), collapse = "\n"))
  expect_identical(status, 0L)
  pixels <- png::readPNG(shot)
  expect_equal(dim(pixels)[1:2], c(2000, 1200))
  grey <- (pixels[, , 1] + pixels[, , 2] + pixels[, , 3]) / 3
  # Not blank: dark text and figures on a light page.
  expect_gt(mean(grey > 0.9), 0.5)
  expect_gt(mean(grey < 0.5), 0.005)
  # The calibrated dates of the age-depth figure, blue, in the top half.
  blue <- pixels[, , 3] - pixels[, , 1] > 0.2 & pixels[, , 3] > 0.5
  expect_gt(sum(blue[1:1000, ]), 2000)
})

test_that("the page is ready to send: methods, ages by depth, one rate, true captions", {
  r <- make_report()
  html <- r$html
  fit <- report_core$fit
  prediction <- report_core$prediction
  # Ages by depth: the prediction's own table.
  rows <- section_rows(html, "ages")
  ages <- as.data.frame(prediction)
  expect_identical(nrow(rows), nrow(ages))
  expect_identical(as.numeric(rows[, 1]), ages$depth)
  expect_identical(as.numeric(rows[, 2]), round(ages$median))
  expect_identical(rows[, 3], sprintf("%.0f&ndash;%.0f", round(ages$lower),
                                      round(ages$upper)))
  # The methods name the model, the curve with its citation, the sampler
  # and its settings; the citations are in full with their DOIs.
  methods <- regmatches(html, regexpr("(?s)<section id=\"methods\">.*?</section>",
                                      html, perl = TRUE))
  for (said in c("Poisson-gamma", "IntCal20 (Reimer et al. 2020)",
                 "sedalith 0", "adaptive Markov chain Monte Carlo sampler",
                 "4 chains of 1000 iterations", "first 200 of each",
                 "every 5th iteration kept",
                 "4 chains &times; 159 kept records (seed 1)",
                 "prior probability 0.05", "large one (0.001)")) {
    expect_match(methods, said, fixed = TRUE)
  }
  expect_match(html, "Radiocarbon 62(4), 725-757. doi:10.1017/RDC.2020.41",
               fixed = TRUE)
  # One rate of the core wherever the page gives one: the same text in the
  # methods, under the accumulation table and under the parameters.
  rate <- regmatches(html, gregexpr("the core accumulated at [0-9.]+ yr/cm \\(95% interval [0-9.]+&ndash;[0-9.]+\\)",
                                    html))[[1]]
  expect_length(rate, 3)
  expect_length(unique(rate), 1)
  # The rate over the dated range, as summary() prints it.
  top <- which.min(fit$dates$depth)
  bottom <- which.max(fit$dates$depth)
  core <- (fit$ages[, bottom] - fit$ages[, top]) / diff(range(fit$dates$depth))
  expect_match(rate[1], sprintf("at %.1f yr/cm", round(median(core), 1)),
               fixed = TRUE)
  expect_equal(round(median(core), 1),
               round(attr(summary(fit), "parameters")$median[1], 1))
  # The parameters' caption says what the figure draws: no dashed prior,
  # the prior in red, a vague one named only.
  parameters <- regmatches(html, regexpr("(?s)<section id=\"parameters\">.*?</section>",
                                         html, perl = TRUE))
  expect_no_match(parameters, "dashed")
  expect_match(parameters, "in red, the prior", fixed = TRUE)
  expect_match(parameters, "A vague prior is named, not drawn.", fixed = TRUE)
  # Lab codes and intervals stay on one line.
  expect_match(html, "<td class=\"nowrap\">GrA-19147+GrA-19148+GrA-19141</td>",
               fixed = TRUE)
  expect_match(html, "td.nowrap, th.nowrap { white-space: nowrap; }", fixed = TRUE)
})

test_that("every cell of the page is escaped, whatever the fit holds", {
  hostile <- "<script>alert(1)</script>"
  fit <- report_core$fit
  folder <- withr::local_tempdir()
  page <- function(fit) {
    file <- file.path(folder, "core.html")
    unlink(file)
    prediction <- report_core$prediction
    prediction$fit <- fit
    out <- tryCatch(suppressWarnings(report(fit, file, prediction = prediction,
                                            title = hostile)),
                    error = conditionMessage)
    if (!file.exists(file)) return(list(error = out))
    list(html = paste(readLines(file, encoding = "UTF-8"), collapse = "\n"))
  }
  # Every column of the dates and every setting: shown escaped, or, where
  # the figures compute with it, refused as an edited fit.
  edits <- c(lapply(names(fit$dates), function(column) {
    function(f) { f$dates[[column]] <- rep(hostile, nrow(f$dates)); f }
  }), lapply(names(fit$settings), function(name) {
    function(f) { f$settings[[name]] <- hostile; f }
  }), list(function(f) { f$dates$curve <- hostile; f },
           function(f) { f$depth_unit <- hostile; f },
           function(f) { f$dates$id <- paste0(hostile, seq_along(f$dates$id)); f }))
  labels <- c(names(fit$dates), paste0("settings$", names(fit$settings)),
              "curve", "depth_unit", "ids")
  shown <- 0
  for (i in seq_along(edits)) {
    got <- page(edits[[i]](fit))
    if (!is.null(got$error)) {
      expect_match(got$error, "^`fit` has been edited: .* Fit the core again",
                   info = labels[i])
    } else {
      shown <- shown + 1
      expect_no_match(got$html, "<script", fixed = TRUE)
      expect_match(got$html, "&lt;script&gt;alert(1)&lt;/script&gt;",
                   fixed = TRUE, info = labels[i])
    }
  }
  # The text a fit holds for display is shown: lab codes, priors,
  # thickness, seed and sampler.
  expect_gte(shown, 6)
})
