bundled <- function(name) {
  system.file("extdata", paste0(name, ".14C"), package = "sedalith",
              mustWork = TRUE)
}

test_that("prepare_curve writes the reference IntCal20 curve file byte for byte", {
  out <- prepare_curve(bundled("intcal20"), withr::local_tempfile(fileext = ".txt"))
  reference <- fixture("curve_intcal20_26k.txt")
  expect_identical(readBin(out, "raw", file.size(out) + 1),
                   readBin(reference, "raw", file.size(reference) + 1))
  expect_same_bytes(file_md5(out), golden_md5("curve_intcal20_26k.txt"))
})

test_that("prepare_curve writes the reference files of the other bundled curves", {
  sums <- c(shcal20 = "1e61dc15d41e5e9807f127f66521158a",
            marine20 = "70e117eaf573658aef797262bddb28b1")
  for (name in names(sums)) {
    out <- prepare_curve(bundled(name), withr::local_tempfile(fileext = ".txt"))
    expect_same_bytes(file_md5(out), sums[[name]], label = name)
  }
})

test_that("prepare_curve interpolates any grid in any order", {
  # A curve with a kink, on an uneven grid, given shuffled: the expected
  # rows follow from the two straight pieces.
  cal <- c(0, 3, 1000, 10000, 26000, 30000)
  c14 <- ifelse(cal <= 10000, 0.9 * cal + 100, 9100 + 0.5 * (cal - 10000))
  error <- 10 + cal / 1000
  shuffled <- c(4, 1, 6, 3, 5, 2)
  curve <- data.frame(cal = cal, c14 = c14, error = error)[shuffled, ]

  out <- prepare_curve(curve, withr::local_tempfile(fileext = ".txt"))
  lines <- readLines(out)
  expect_length(lines, 26006)
  years <- c(-5, -1, 0, 1, 2, 3, 500, 9999, 10000, 10001, 25999, 26000)
  rc <- ifelse(years <= 10000, 0.9 * pmax(years, 0) + 100,
               9100 + 0.5 * (years - 10000))
  sd <- 10 + pmax(years, 0) / 1000
  expect_identical(lines[years + 6], sprintf("%.6f %.6f", rc / 1000, sd / 1000))

  # A matrix, a file (with a comment line and a fourth column) and the
  # data frame give the same file.
  as_matrix <- prepare_curve(as.matrix(curve), withr::local_tempfile())
  text <- withr::local_tempfile(fileext = ".14C")
  writeLines(c("# cal c14 error extra", sprintf("%g\t%g  %g 0", curve$cal,
                                                curve$c14, curve$error)), text)
  from_file <- prepare_curve(text, withr::local_tempfile())
  csv <- withr::local_tempfile(fileext = ".14C")
  writeLines(c("# CAL BP,14C age,Sigma", sprintf("%g,%g,%g", curve$cal,
                                                 curve$c14, curve$error)), csv)
  from_csv <- prepare_curve(csv, withr::local_tempfile())
  expect_identical(file_md5(as_matrix), file_md5(out))
  expect_identical(file_md5(from_file), file_md5(out))
  expect_identical(file_md5(from_csv), file_md5(out))

  # What the core reads back is the curve itself.
  parsed <- parse_curve_bytes(readBin(out, "raw", file.size(out)))
  expect_equal(parsed$radiocarbon[years + 6], rc / 1000, tolerance = 1e-12)
  expect_equal(parsed$sd[years + 6], sd / 1000, tolerance = 1e-12)
})

test_that("prepare_curve rejects curves it cannot use, saying why", {
  ok <- data.frame(cal = c(0, 13000, 26000), c14 = c(0, 11000, 22000),
                   error = c(10, 20, 30))
  with_row <- function(row, column, value) {
    ok[row, column] <- value
    ok
  }
  text <- withr::local_tempfile(fileext = ".14C")
  writeLines(c("0 100 10", "13000 11000 x", "26000 22000 30"), text)
  missing <- file.path(tempdir(), "sedalith-no-such-curve.14C")
  cases <- list(
    list(ok[ok$cal < 26000, ], "covers calendar ages 0 to 13000 BP; a calibration curve must cover 0 to 26000 BP"),
    list(with_row(1, "cal", 50), "covers calendar ages 50 to 26000 BP"),
    list(ok[1:2], "needs three columns"),
    list(ok[1, ], "at least two rows"),
    list(with_row(2, "c14", NA), "row 2 has a radiocarbon age that is missing"),
    list(with_row(3, "error", Inf), "row 3 has an error that is missing or not a finite number"),
    list(with_row(2, "error", -1), "row 2 has a negative error"),
    list(with_row(3, "cal", 13000), "calendar age 13000 BP appears more than once (row 3)"),
    list(transform(ok, c14 = as.character(c14)), "radiocarbon age column must be numeric"),
    list(list(1, 2, 3), "must be a data frame, a numeric matrix or the path"),
    list(text, sprintf("curve file \"%s\": row 2 has an error that is missing", text)),
    list(missing, "must be an existing file")
  )
  for (case in cases) {
    expect_error(prepare_curve(case[[1]], tempfile()), case[[2]], fixed = TRUE)
  }
  expect_error(prepare_curve(ok, file.path(missing, "curve.txt")),
               "must be a file in an existing folder", fixed = TRUE)
})

test_that("curve_file prepares each bundled curve once per session", {
  sums <- c(intcal20 = golden_md5("curve_intcal20_26k.txt"),
            shcal20 = "1e61dc15d41e5e9807f127f66521158a",
            marine20 = "70e117eaf573658aef797262bddb28b1")
  for (name in names(sums)) {
    path <- curve_file(name)
    expect_same_bytes(file_md5(path), sums[[name]], label = name)
    expect_identical(normalizePath(dirname(path)), normalizePath(tempdir()))
    stamp <- file.mtime(path)  # a second call finds the file, not rewrites it
    expect_identical(curve_file(name), path)
    expect_identical(file.mtime(path), stamp)
  }
  expect_identical(curve_file(), curve_file("intcal20"))

  # A prepared file that has gone, or is not whole, is prepared again.
  unlink(curve_file("marine20"))
  expect_identical(file_md5(curve_file("marine20")), sums[["marine20"]])
  path <- curve_file("shcal20")
  writeLines(readLines(path, n = 100), path)
  expect_identical(file_md5(curve_file("shcal20")), sums[["shcal20"]])
  # It is written under a temporary name and renamed: no copy is left.
  expect_false(any(grepl("partial", list.files(tempdir(), all.files = TRUE))))

  expect_error(curve_file("intcal13"), "should be one of")
})

test_that("curve_values gives the bundled curves in memory, as their files hold them", {
  for (name in c("intcal20", "shcal20", "marine20")) {
    exact <- curve_values(name)
    rounded <- curve_values(name, rounded = TRUE)
    expect_named(exact, c("cal", "c14", "error"))
    expect_identical(exact$cal, -5:26000)
    expect_identical(rounded$cal, exact$cal)
    # The exact values are what prepare_curve() writes, to six decimals ...
    from_file <- read_curve_file(curve_file(name))
    expect_identical(sprintf("%.6f", exact$c14 / 1000),
                     sprintf("%.6f", from_file$radiocarbon))
    # ... and the rounded ones what the samplers read back from the file.
    expect_identical(rounded$c14, from_file$radiocarbon * 1000, label = name)
    expect_identical(rounded$error, from_file$sd * 1000, label = name)
    expect_identical(rounded$c14, round(exact$c14 / 1000, 6) * 1000)
    expect_identical(rounded$error, round(exact$error / 1000, 6) * 1000)
    expect_gt(max(abs(rounded$c14 - exact$c14)), 0)
  }
  # The bundled curves are interpolated from their own grids.
  source <- utils::read.table(bundled("intcal20"))
  exact <- curve_values("intcal20")
  on_grid <- match(source[[1]], exact$cal)
  kept <- !is.na(on_grid)
  expect_equal(exact$c14[on_grid[kept]], source[[2]][kept])
  expect_identical(curve_values(), curve_values("intcal20"))
  expect_error(curve_values("intcal13"), "should be one of")
  expect_error(curve_values("intcal20", rounded = NA), "`rounded` must be TRUE or FALSE")
})

test_that("a curve of one's own is read by its column names, in every form", {
  ic <- utils::read.table(system.file("extdata", "intcal20.14C", package = "sedalith"))
  lake <- data.frame(cal = ic[[1]], c14 = ic[[2]] + 100, error = ic[[3]])
  date <- data.frame(age = 4100, error = 30, curve = "lake")
  median_on <- function(table) {
    stats::median(calibrate_dates(date, curves = list(lake = table), seed = 2)$samples)
  }
  reference <- median_on(lake)
  # The columns cal, c14 and error of the lake curve under `names`, in
  # the order `order`.
  renamed <- function(names, order = 1:3) stats::setNames(lake, names)[order]
  csv <- function(table, header = TRUE) {
    path <- withr::local_tempfile(fileext = ".csv", .local_envir = parent.frame(2))
    utils::write.table(table, path, sep = ",", row.names = FALSE,
                       col.names = header)
    path
  }
  forms <- list(
    "columns in another order" = renamed(c("cal", "c14", "error"), c(2, 3, 1)),
    "cal_BP, c14_age, sd" = renamed(c("cal_BP", "c14_age", "sd")),
    "CalBP, Age, Sigma" = renamed(c("CalBP", "Age", "Sigma"), c(3, 1, 2)),
    "a published header" = cbind(renamed(c("CAL BP", "14C age", "Error")),
                                 `Delta 14C` = 0, Sigma = 1),
    "a matrix" = as.matrix(renamed(c("cal", "c14", "error"), c(2, 3, 1))),
    "a file with a header" = csv(renamed(c("cal_bp", "c14_age", "sd"), c(2, 1, 3))),
    "a file in the published layout" = csv(lake, header = FALSE))
  for (form in names(forms)) {
    expect_identical(median_on(forms[[form]]), reference, info = form)
  }
  with <- function(column, row, value) {
    x <- lake
    x[[column]][row] <- value
    x
  }
  refused <- list(
    list(renamed(c("V1", "V2", "V3")),
         "has no column for the calendar age BP, the radiocarbon age and the error.*columns found: `V1`, `V2`, `V3`.*read by the names"),
    list(renamed(c("cal", "c14", "err"), c(2, 1, 3)), NA),
    list(renamed(c("cal", "c14", "sigma_x")), "no column for the error \\("),
    list(cbind(lake, sd = 10), "more than one column for the error \\(`error` and `sd`\\)"),
    list(unname(as.matrix(lake)), "has no column names"),
    list(matrix(letters[1:9], 3, dimnames = list(NULL, c("cal", "c14", "error"))),
         "must be a data frame or numeric matrix"),
    list(transform(lake, c14 = as.character(c14)), NA),
    list(within(lake, c14 <- replace(as.character(c14), 4, "n/a")),
         "column `c14` must hold numbers; row 4 holds \"n/a\""),
    list(with("error", 5, NaN), "row 5 has an error that is missing or not a finite number"),
    list(with("error", 5, Inf), "row 5 has an error that is missing or not a finite number"),
    list(with("error", 5, -1), "row 5 has a negative error"),
    list(with("error", 5, 0), "row 5 has an error of 0"),
    list(with("c14", 6, NA), "row 6 has a radiocarbon age that is missing"),
    list(with("cal", 7, -Inf), "row 7 has a calendar age that is missing"),
    list(with("cal", 8, lake$cal[9]), "calendar age .* appears more than once"),
    list(csv(with("error", 5, -1)), "row 5 has a negative error"),
    list(csv(renamed(c("cal", "age", "error"))[-1]),
         "no column for the calendar age BP"))
  for (case in refused) {
    run <- function() calibrate_dates(date, curves = list(lake = case[[1]]), seed = 2)
    if (is.na(case[[2]])) {
      expect_identical(stats::median(run()$samples), reference)
    } else {
      expect_error(run(), case[[2]])
    }
  }
  # The curve of a call in the same forms.
  expect_identical(
    stats::median(calibrate_dates(4100, 30, curve = renamed(c("cal", "c14", "error"), c(2, 1, 3)),
                                  seed = 2)$samples), reference)
  expect_error(calibrate_dates(4100, 30, curve = renamed(c("a", "b", "c"))),
               "`curve` has no column for the calendar age BP")
})

test_that("a curve file and a fit's curve are refused with any value that is not a curve's", {
  path <- prepare_curve(curve_values("intcal20"), withr::local_tempfile(fileext = ".txt"))
  lines <- readLines(path)
  edited <- function(row, text) {
    out <- withr::local_tempfile(fileext = ".txt", .local_envir = parent.frame(2))
    lines[row] <- text
    writeLines(lines, out)
    out
  }
  for (case in list(list(edited(10, "NaN 0.02"), "radiocarbon age at 4 cal BP is missing"),
                    list(edited(11, "0.2 Inf"), "error at 5 cal BP is Inf"),
                    list(edited(12, "0.2 -0.01"), "error at 6 cal BP is -10"),
                    list(edited(13, "0.2 0"), "error at 7 cal BP is 0"))) {
    expect_error(calibrate_dates(200, 30, curve = case[[1]]), case[[2]])
  }
  fit <- fit_chronology(simulate_core(3, seed = 1), curve = path, iterations = 300,
                        burn_in = 200, thinning = 5, chains = 1, seed = 1,
                        check = FALSE)
  for (value in list(NaN, -5, 0, Inf)) {
    bad <- fit$curve
    bad$sd[100] <- value
    expect_error(calibrate_dates(200, 30, curve = bad),
                 "The curve \"[^\"]+\" of the fit: the error at 94 cal BP")
  }
})
