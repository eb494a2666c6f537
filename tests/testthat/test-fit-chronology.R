test_that("a fit holds what the sampler wrote, with or without the optional columns", {
  dets <- n8_dates()
  full <- dets
  full$thickness <- c(1, 2, 0.5, 1, 3, 1, 2, 1)
  full$prior1 <- c(0.05, 0.1, 0.02, 0.05, 0.2, 0.05, 0.05, 0.3)
  full$prior2 <- c(0.001, 0.01, 0.001, 0.002, 0.001, 0.05, 0.001, 0.001)
  shuffled <- full[c(3, 1, 8, 2, 7, 4, 6, 5), ]
  cases <- list(
    list(dates = dets[c("labID", "age", "error", "depth")], seed = 7,
         file = fixture("core_n8.txt"), sorted = dets),
    list(dates = shuffled, seed = 8,
         file = write_determinations(full$age, full$error, full$depth,
                                     full$labID, full$thickness, full$prior1,
                                     full$prior2),
         sorted = full))
  for (case in cases) {
    samples <- withr::local_tempfile()
    withr::with_seed(case$seed, run_sedalith(
      curve_file("intcal20"), case$file, samples, 8, 2000, 300, 200, 5,
      quiet = TRUE))
    r <- read_records(samples, 8)
    if (is.unsorted(case$dates$depth)) {
      expect_message(
        fit <- fit_chronology(case$dates, iterations = 2000, burn_in = 300,
                              thinning = 5, seed = case$seed,
                              sampler = "classic", chains = 1),
        "not in depth order; they are sorted by depth")
    } else {
      fit <- fit_chronology(case$dates, iterations = 2000, burn_in = 300,
                            thinning = 5, seed = case$seed,
                            sampler = "classic", chains = 1)
    }
    expect_s3_class(fit, "sedalith_fit")
    ids <- case$sorted$labID
    named <- function(m) `colnames<-`(m, ids)
    expect_identical(fit$ages, named(r$ages * 1000))
    expect_identical(fit$outlier1, named(`storage.mode<-`(r$J1, "integer")))
    expect_identical(fit$outlier2, named(`storage.mode<-`(r$J2, "integer")))
    expect_identical(fit$shift1, named(r$S1 * 1000))
    expect_identical(fit$shift2, named(r$S2 * 1000))
    expect_identical(sedalith:::fit_draws(fit, "accumulation_mean"), r$mean)
    expect_identical(fit$dispersion, r$dispersion)
    expect_identical(fit$accumulation_rate, r$mean * 10)
    expect_identical(nrow(fit$ages), 339L)  # k = 305, 310, ..., 1995
    expect_identical(fit$dates, data.frame(
      id = ids, age = as.double(case$sorted$age),
      error = as.double(case$sorted$error), depth = case$sorted$depth,
      thickness = as.double(case$sorted$thickness),
      prior1 = case$sorted$prior1, prior2 = case$sorted$prior2))
    expect_identical(fit$settings, list(iterations = 2000L, burn_in = 300L,
                                        thinning = 5L, seed = as.integer(case$seed),
                                        records = 339L, chains = 1L,
                                        sampler = "classic"))
    expect_identical(fit$curve$name, "IntCal20")
  }
})

test_that("the common names of the columns are recognised, in any case", {
  d <- n8_dates()[1:3, ]
  reference <- small_fit(3, iterations = 50, burn_in = 10)$dates
  variants <- list(
    c("id", "age", "error", "depth"),
    c("LabID", "C14", "SD", "Depth"),
    c("lab_code", "c14_age", "err", "depth_cm"),
    c("lab.code", "radiocarbon age", "error", "DEPTH"),
    c("lab", "c14", "c14_sd", "depth"),
    c("Lab ID", "C14 age", "Error", "Depth_cm"),
    c("Lab-ID", "(C14)", "error.", "Depth (cm)"))
  said <- NULL
  for (v in variants) {
    table <- stats::setNames(d[c("labID", "age", "error", "depth")], v)
    table$notes <- "ignored"
    table$cc_old <- 1
    messages <- character()
    fit <- withCallingHandlers(
      fit_chronology(table, iterations = 50, burn_in = 10, thinning = 5,
                     seed = 1, sampler = "classic", chains = 1),
      message = function(m) {
        messages <<- c(messages, conditionMessage(m))
        invokeRestart("muffleMessage")
      })
    expect_identical(fit$dates, reference, info = paste(v, collapse = " "))
    # The same message for every name of a column: the unread columns,
    # and the columns read under the names given.
    shown <- sub("the columns read are .*", "", messages)
    if (is.null(said)) said <- shown
    expect_identical(shown, said, info = paste(v, collapse = " "))
    expect_match(messages, sprintf("`%s`, `%s`, `%s` and `%s`", v[1], v[2],
                                   v[3], v[4]), fixed = TRUE, all = FALSE)
  }
  # Numbers given as text are read as numbers.
  text <- d
  text$age <- as.character(text$age)
  expect_identical(fit_chronology(text, iterations = 50, burn_in = 10,
                                  thinning = 5, seed = 1, sampler = "classic",
                                  chains = 1)$dates$age,
                   reference$age)
})

test_that("each bad table gets its own message, and no file is left behind", {
  d <- n8_dates()[1:4, c("labID", "age", "error", "depth")]
  with <- function(column, rows, values) {
    x <- d
    x[[column]][rows] <- values
    x
  }
  text_age <- d
  text_age$age <- as.character(text_age$age)
  text_age$age[3] <- "17BO"
  cases <- list(
    list(as.matrix(d), "`dates` must be a data frame.*as.data.frame\\(\\)"),
    list(d$age, "`dates` must be a data frame.*class \"integer\""),
    list(d[c("labID", "age")], paste0(
      "`dates` lacks 2 columns:\n\\* the radiocarbon error \\(years\\): name it ",
      "`error` or `sd`\n\\* the depth \\(cm\\): name it `depth`\n",
      "Columns found: `labID`, `age`\\.")),
    list(d[c("age", "error", "depth")], "lacks a column:\n\\* the lab code: name it `id`, `labID` or `lab_code`\n"),
    list(cbind(d, c14 = d$age),
         "more than one column for the radiocarbon age \\(years BP\\) \\(`age` and `c14`\\)"),
    list(d[1, ], "`dates` has 1 date; a chronology needs at least 2"),
    list(d[0, ], "`dates` has 0 dates"),
    list(text_age, "Column `age` of `dates` must hold numbers, but row 3 does not \\(\"17BO\"\\)"),
    list(with("error", c(2, 4), NA),
         "Column `error` of `dates` has missing or infinite values in rows 2 and 4"),
    list(with("depth", 3, Inf), "Column `depth`.*missing or infinite values in row 3;"),
    list(with("labID", 4, ""), "Column `labID` of `dates` has missing or empty lab codes in row 4"),
    list(with("labID", 2, "SIM8-001"), "Lab codes must be unique: SIM8-001 appears in rows 1 and 2"),
    list(with("error", c(3, 4), c(0, -5)), paste0(
      "Column `error` of `dates`: errors must be positive\\. Row 3 \\(SIM8-003\\) ",
      "has 0; row 4 \\(SIM8-004\\) has -5\\.")),
    list(with("depth", 1, -2), "depths must be 0 cm or more.*Row 1 \\(SIM8-001\\) has -2"),
    list(cbind(d, prior1 = c(0.05, 1, 0.05, 0.05)),
         "Column `prior1`.*kind-1 outlier must lie strictly between 0 and 1\\. Row 2 \\(SIM8-002\\) has 1"),
    list(cbind(d, prior2 = c(0, 0.001, 0.001, 0.001)),
         "Column `prior2`.*kind-2 outlier.*Row 1 \\(SIM8-001\\) has 0"),
    list(cbind(d, thickness = c(1, 1, -1, 1)), "thicknesses must be 0 cm or more\\. Row 3"),
    list(with("age", 1, -35), "ages must lie between 0 and 26000 years BP.*Row 1 \\(SIM8-001\\) has -35"),
    list(with("age", 4, 25000),
         "ages must lie within the IntCal20 curve.*Row 4 \\(SIM8-004\\) has 25000"),
    list(with("depth", c(3, 4), c(28, 5)), paste0(
      "Dates share a depth: SIM8-001 and SIM8-004 at 5 cm; SIM8-002 and SIM8-003 at 28 cm\\. ",
      "The classic sampler takes one date per depth: use the adaptive ",
      "sampler, which gives the dates of one depth one age, or combine them ",
      "into one with combine_dates\\(\\), or correct the depths\\.")))
  before <- temp_listing()
  for (case in cases) {
    expect_error(suppressMessages(fit_chronology(case[[1]], iterations = 100,
                                                 burn_in = 10, thinning = 5,
                                                 sampler = "classic")),
                 case[[2]])
  }
  expect_identical(temp_listing(), before)
})

test_that("bad settings and curves get their own messages", {
  d <- n8_dates()[1:3, ]
  cases <- list(
    list(list(curve = "intcal13"), "`curve` must be the name of a bundled curve.*\"intcal13\" is neither"),
    list(list(curve = 20), "`curve` must be the name of a bundled curve"),
    list(list(iterations = 0), "`iterations` must be at least 1"),
    list(list(burn_in = 2.5), "`burn_in` must be a single whole number"),
    list(list(thinning = 0), "`thinning` must be at least 1"),
    list(list(iterations = 100, burn_in = 99), "No iteration would be kept: with iterations = 100, burn_in = 99"),
    list(list(iterations = 100, burn_in = 90, thinning = 20), "No iteration would be kept"),
    list(list(seed = 1.5), "`seed` must be a single whole number"),
    list(list(outlier_prior = 0.05), "`outlier_prior` must be two probabilities"),
    list(list(outlier_prior = c(0.05, 1)), "`outlier_prior` must be two probabilities"),
    list(list(quiet = NA), "`quiet` must be TRUE or FALSE"),
    list(list(chains = 0), "`chains` must be at least 1"),
    list(list(chains = 1.5), "`chains` must be a single whole number"),
    list(list(sampler = "gibbs"), "`sampler` must be \"adaptive\".*or \"classic\".*not \"gibbs\""),
    list(list(sampler = c("adaptive", "classic", "x")), "`sampler` must be"),
    list(list(sampler = "adaptive", burn_in = 199),
         "`burn_in` = 199 is too short: the adaptive sampler tunes its proposals"))
  for (case in cases) {
    args <- utils::modifyList(list(dates = d, iterations = 100, burn_in = 10,
                                   thinning = 5, sampler = "classic",
                                   chains = 1), case[[1]])
    expect_error(do.call(fit_chronology, args), case[[2]])
  }
  short <- withr::local_tempfile()
  writeLines(c("0.1 0.01", "0.1 0.01"), short)
  expect_error(fit_chronology(d, curve = short),
               "holds 4 numbers; a curve file written by prepare_curve\\(\\) holds 26006 rows")
})

test_that("a failing sampler run leaves no file behind and keeps its message", {
  # A curve value the sampler refuses, found only when it reads the file:
  # fit_chronology() refuses it first, so the run is given the file itself.
  curve <- withr::local_tempfile(fileext = ".txt")
  lines <- readLines(curve_file("intcal20"))
  lines[3] <- "NaN 0.011"
  writeLines(lines, curve)
  before <- temp_listing()
  expect_error(fit_chronology(n8_dates()[1:3, ], curve = curve, sampler = "classic"),
               "the radiocarbon age at -3 cal BP is missing or not a finite number")
  on_file <- utils::modifyList(sedalith:::curve_resolve("intcal20"),
                               list(key = NULL, file = curve))
  table <- sedalith:::chronology_dates(n8_dates()[1:3, ], c(0.05, 0.001),
                                       sedalith:::curve_resolve("intcal20"))
  for (quiet in c(TRUE, FALSE)) {
    expect_error(
      utils::capture.output(sedalith:::chronology_sample(on_file, table, 50, 5, 5,
                                                         quiet = quiet)),
      "row 3 \\(line 3\\), radiocarbon age")
  }
  expect_identical(temp_listing(), before)
  expect_identical(small_fit(3, curve = "IntCal20", iterations = 20,
                             burn_in = 0)$curve$name, "IntCal20")
  expect_identical(temp_listing(), before)
})

test_that("the seed gives the run and leaves the session's random numbers alone", {
  set.seed(99)
  state <- .Random.seed
  a <- small_fit(4, seed = 3, iterations = 300, burn_in = 0)
  expect_identical(.Random.seed, state)
  set.seed(3)
  b <- small_fit(4, seed = NULL, iterations = 300, burn_in = 0)
  expect_false(identical(.Random.seed, state))
  expect_identical(a$ages, b$ages)
  expect_identical(a$dispersion, b$dispersion)
  expect_null(b$settings$seed)
})

test_that("quiet = FALSE shows progress and the verdict, not the sampler's console", {
  d <- n8_dates()[1:3, ]
  expect_silent(fit_chronology(d, iterations = 100, burn_in = 0, thinning = 5,
                               seed = 1, sampler = "classic", chains = 1))
  printed <- NULL
  told <- list()
  shown <- utils::capture.output(type = "message", withCallingHandlers(
    printed <- utils::capture.output(fit <- fit_chronology(
      d, iterations = 100, burn_in = 0, thinning = 5, seed = 1, quiet = FALSE,
      sampler = "classic", chains = 1, check = TRUE)),
    message = function(m) told[[length(told) + 1L]] <<- conditionMessage(m),
    warning = function(w) invokeRestart("muffleWarning")))
  expect_identical(printed, character())
  expect_match(shown, "^fit_chronology\\(\\): chain 1 of 1 \\(100%\\), [0-9:]+ elapsed$",
               all = FALSE)
  expect_match(unlist(told), "The chains have (not )?converged", all = FALSE)
  expect_identical(fit$ages, fit_chronology(d, iterations = 100, burn_in = 0,
                                            thinning = 5, seed = 1,
                                            sampler = "classic", chains = 1,
                                            check = FALSE)$ages)
})

test_that("summary gives the posterior statistics of the samples", {
  fit <- small_fit(5, seed = 4, iterations = 3000)
  s <- summary(fit)
  expect_s3_class(s, "summary.sedalith_fit")
  d <- s
  expect_identical(d$id, fit$dates$id)
  expect_identical(d$depth, fit$dates$depth)
  expect_equal(d$median, unname(apply(fit$ages, 2, median)))
  expect_equal(d$mean, unname(colMeans(fit$ages)))
  expect_equal(d$lower, unname(apply(fit$ages, 2, quantile, 0.025)))
  expect_equal(d$upper, unname(apply(fit$ages, 2, quantile, 0.975)))
  expect_equal(d$outlier1, unname(colMeans(fit$outlier1)))
  expect_equal(d$outlier2, unname(colMeans(fit$outlier2)))
  a <- attr(s, "parameters")
  expect_identical(a$parameter, c("accumulation_rate_core", "accumulation_rate", "dispersion"))
  expect_identical(attr(a, "labels"), c("accumulation rate (yr/cm)",
                                        "model's accumulation mean (yr/cm)",
                                        "model's dispersion"))
  # The rate the core had: from its top date's age to its base's.
  n <- ncol(fit$ages)
  core <- (fit$ages[, n] - fit$ages[, 1]) / diff(range(fit$dates$depth))
  cv <- sqrt(fit$dispersion / ((fit$accumulation_rate / 10)^0.8 * 0.01))
  for (stat in list(list("median", median), list("mean", mean),
                    list("lower", function(x) quantile(x, 0.025, names = FALSE)),
                    list("upper", function(x) quantile(x, 0.975, names = FALSE)))) {
    f <- stat[[2]]
    expect_equal(a[[stat[[1]]]], c(f(core), f(fit$accumulation_rate), f(fit$dispersion)),
                 label = stat[[1]])
    expect_equal(attr(a, "variability")[[stat[[1]]]], c(f(cv), f(cv / sqrt(10))),
                 label = stat[[1]])
  }
  expect_match(capture.output(print(fit)), "^Variability of the accumulation .*: [0-9.]+ \\([0-9.]+-[0-9.]+\\) over 1 cm, .* over 10 cm.$",
               all = FALSE)
  narrow <- summary(fit, prob = 0.68)
  expect_equal(narrow$lower, unname(apply(fit$ages, 2, quantile, 0.16)))
  expect_equal(narrow$upper, unname(apply(fit$ages, 2, quantile, 0.84)))
  # The old argument still works, with a warning.
  expect_warning(old <- summary(fit, probs = c(0.16, 0.84)), "`probs` of summary\\(\\) is deprecated")
  expect_equal(old$lower, narrow$lower)
  expect_error(suppressWarnings(summary(fit, probs = c(0.9, 0.1))),
               "`probs` must be the two probabilities of a central interval")
  expect_error(summary(fit, prob = c(0.1, 0.9)), "`prob` must be a single probability")
  expect_error(summary(fit, level = 0.5), "Unknown argument: `level`")

  out <- utils::capture.output(print(fit))
  expect_match(out[1], paste0("^Chronology of 5 dates on IntCal20: 559 kept ",
                              "iterations \\(3000 iterations, burn-in 200, ",
                              "thinning 5, seed 4\\)\\.$"))
  row <- grep("SIM8-003", out, value = TRUE)
  expect_match(row, sprintf("SIM8-003 +44.5 +1780 .+ 59 +%d +%d +%d +%d",
                            round(d$median[3]), round(d$mean[3]),
                            round(d$lower[3]), round(d$upper[3])))
  expect_true(any(grepl("accumulation rate \\(yr/cm\\)", out)))
  expect_identical(utils::capture.output(print(s)), out)
})

test_that("the adaptive sampler is the default: four chains from dispersed starts, checked", {
  core <- simulate_core(12, seed = 31)
  fit <- expect_silent(fit_chronology(core, seed = 5, check = TRUE))
  expect_identical(fit$settings$sampler, "adaptive")
  expect_identical(fit$settings$chains, 4L)
  expect_length(fit$chains, 4L)
  expect_identical(fit$settings$records, 4L * 1599L)
  firsts <- t(vapply(fit$chains, function(ch) ch$ages[1, ], double(12)))
  expect_true(all(apply(firsts, 2, function(x) length(unique(x)) == 4L)))
  d <- diagnose(fit)
  expect_true(all(d$rhat < 1.01 & d$ess_bulk > 400 & d$unchanged < 0.05))
  expect_identical(dim(posterior::as_draws_array(fit))[1:2], c(1599L, 4L))
  # Ages stay in depth order, within the curve, and the indicators are
  # exact draws: a kind-1 outlier's shift is centred, a non-outlier's is
  # drawn from its prior.
  expect_true(all(apply(fit$ages, 1, function(a) all(diff(a) > 0))))
  expect_true(all(fit$ages > 0 & fit$ages < 26000))
  # The chains passed after the first block of iterations = "auto", today's
  # fixed default run.
  expect_identical(fit$settings[c("stopped", "blocks")],
                   list(stopped = "converged", blocks = 1L))
  expect_identical(fit_chronology(core, seed = 5, check = FALSE, iterations = 10000,
                                  burn_in = 2000, thinning = 5)$ages, fit$ages)
  # The draws are stored once: the fit is its chains plus the table.
  held <- sum(vapply(fit$chains, function(ch) as.numeric(utils::object.size(ch)),
                     double(1)))
  expect_lt(as.numeric(utils::object.size(fit)), 1.05 * held + 5e4)
  expect_identical(fit$curve, list(name = "IntCal20"))
  expect_identical(fit$ages, do.call(rbind, lapply(fit$chains, `[[`, "ages")))
  expect_identical(fit[["dispersion"]], unlist(lapply(fit$chains, `[[`, "dispersion")))
  # A short run of the classic sampler is warned about, by name.
  expect_warning(
    fit_chronology(core, iterations = 1000, burn_in = 100, thinning = 5,
                   sampler = "classic", chains = 1, seed = 1, check = TRUE),
    "chains have not converged: .*age\\[.*raise `iterations` \\(now 1000\\)")
})

test_that("the curve a fit holds runs another fit as its file did", {
  user_curve <- shifted_curve_file(withr::local_tempfile(fileext = ".txt"))
  from_file <- small_fit(4, seed = 6, iterations = 600, curve = user_curve)
  from_fit <- small_fit(4, seed = 6, iterations = 600, curve = from_file$curve)
  expect_identical(from_fit, from_file)
  bundled <- small_fit(4, seed = 6, iterations = 600)
  expect_identical(small_fit(4, seed = 6, iterations = 600,
                             curve = bundled$curve), bundled)
  expect_error(small_fit(4, curve = list(name = "IntCal13")),
               "\"IntCal13\" is not a bundled curve")
  expect_error(small_fit(4, curve = list(name = "mine", c14 = 1:3, sd = 1:3)),
               "must hold 26006 radiocarbon ages")
  expect_error(small_fit(4, curve = list(1)), "or the `curve` of a fit")
})

test_that("dates that share a depth share its age under the adaptive sampler", {
  d <- utils::read.csv(system.file("extdata", "MSB2K.csv", package = "sedalith"),
                       strip.white = TRUE)
  shared <- d$depth %in% d$depth[duplicated(d$depth)]
  expect_gt(sum(shared), 3)
  fit <- fit_chronology(d, seed = 3, chains = 2, iterations = 3000,
                        burn_in = 1000)
  for (depth in unique(d$depth[shared])) {
    columns <- fit$ages[, fit$dates$depth == depth, drop = FALSE]
    expect_true(all(columns == columns[, 1]))
  }
  # Each date keeps its own outlier indicators.
  expect_identical(ncol(fit$outlier1), nrow(d))
  # One age per depth in the draws and the diagnostics; the indicators of
  # dates of one depth are named by depth and lab code.
  d14 <- diagnose(fit)
  expect_identical(sum(grepl("^age", d14$parameter)), length(unique(d$depth)))
  expect_identical(d14$id[d14$depth %in% 14.5],
                   paste(d$labID[d$depth == 14.5], collapse = ", "))
  draws <- posterior::as_draws_array(fit)
  expect_true(all(sprintf("outlier1[14.5, %s]", d$labID[d$depth == 14.5]) %in%
                    posterior::variables(draws)))
  ages <- predict(fit, depths = c(14, 14.5, 15), seed = 1)$ages
  # (predicted ages hold the ages as the sample file would, to 0.001 yr)
  expect_lt(max(abs(ages[, "14.5"] - fit$ages[, which(d$depth == 14.5)[1]])), 1e-3)
  expect_error(fit_chronology(d, sampler = "classic", chains = 1),
               "Dates share a depth: .*use the adaptive sampler")
})

test_that("a fit shows its accumulation in years per depth unit only", {
  core <- simulate_core(6, seed = 4)
  core$depth <- core$depth * 10
  fit <- fit_chronology(core, iterations = 800, burn_in = 200, seed = 3,
                        chains = 2, check = FALSE, depth_unit = "mm")
  expect_null(fit$accumulation_mean)
  expect_null(fit[["accumulation_mean"]])
  shown <- c(utils::capture.output(str(fit)), names(fit),
             utils::capture.output(print(fit)))
  expect_false(any(grepl("accumulation_mean|kyr", shown)))
  expect_true(any(grepl("accumulation_rate", shown)))
  expect_true(any(grepl("accumulation rate (yr/mm)", shown, fixed = TRUE)))
  # The predictions start from the samplers' own values, kept inside.
  expect_equal(sedalith:::fit_draws(fit, "accumulation_mean") * 10 * 0.1, fit$accumulation_rate)
  draws <- posterior::as_draws_df(fit)
  expect_false(any(grepl("mean", names(draws))))
})
