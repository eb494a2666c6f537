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
