test_that("determinations are read in file order and converted to kyr and m", {
  bytes <- c(header, "A-1 2450 35 10 1 0.05 0.001",
             "B-2\t-35  12.5 155.5 2 0.1 0",
             "C-3 26000 120 0 0.5 1 0.5")
  d <- parse_determinations_bytes(bytes, 3)
  expect_identical(d$lab_code, c("A-1", "B-2", "C-3"))
  expect_identical(d$age, c(2450, -35, 26000) / 1000)
  expect_identical(d$error, c(35, 12.5, 120) / 1000)
  expect_identical(d$depth, c(10, 155.5, 0) / 100)
  expect_identical(d$thickness, c(1, 2, 0.5) / 100)
  expect_identical(d$prior1, c(0.05, 0.1, 1))
  expect_identical(d$prior2, c(0.001, 0, 0.5))

  # Records are white-space separated tokens: line breaks may fall anywhere,
  # and what follows the n-th record is not read.
  spread <- c(header, "A-1 2450", "35 10 1", "0.05 0.001 B-2 -35 12.5",
              "155.5 2 0.1 0 not read")
  expect_identical(parse_determinations_bytes(spread, 2),
                   parse_determinations_bytes(bytes[1:3], 2))
})

test_that("any header is skipped whole and any lab code kept whole", {
  long_code <- strrep("GrA-", 30)  # 120 characters
  for (width in c(0, 99, 100, 250, 5000)) {
    line <- substr(strrep("labID age error ", 400), 1, width)
    d <- parse_determinations_bytes(c(line, paste(long_code, "2450 35 10 1 0.05 0.001"),
                                      "B 3000 40 20 1 0.05 0.001"), 2)
    expect_identical(d$lab_code, c(long_code, "B"), label = width)
    expect_identical(d$age, c(2.45, 3), label = width)
    expect_identical(d$prior2, c(0.001, 0.001), label = width)
  }
  expect_identical(parse_determinations_bytes(header, 0)$age, numeric(0))
  expect_identical(parse_determinations_bytes(raw(0), 0)$lab_code, character(0))
})

test_that("malformed or missing determination fields are errors that say where", {
  row <- "A-1 2450 35 10 1 0.05 0.001"
  cases <- list(
    list(c(header, "A-1 abc 35 10 1 0.05 0.001"), 1,
         "record 1 (A-1, line 2), radiocarbon age \"abc\" is not a number"),
    list(c(header, row, "A-2 3000 40 20x 1 0.05 0.001"), 2,
         "record 2 (A-2, line 3), depth \"20x\" is not a number"),
    list(c(header, "A-1 2450 NaN 10 1 0.05 0.001"), 1,
         "record 1 (A-1, line 2), radiocarbon error \"NaN\" is not a finite number"),
    list(c(header, "A-1 2450 35 10 inf 0.05 0.001"), 1,
         "record 1 (A-1, line 2), thickness \"inf\" is not a finite number"),
    list(c(header, "A-1 2450 35 10 1 0.05"), 1,
         "record 1 (A-1), outlier prior 2 is missing: each determination needs a lab code and six numbers"),
    # A record short of a field takes the next lab code as that field.
    list(c(header, "A-1 2450 35 10 1 0.05", "A-2 3000 40 20 1 0.05 0.001"), 2,
         "record 1 (A-1, line 3), outlier prior 2 \"A-2\" is not a number"),
    list(c(header, row), 2,
         "record 2, lab code is missing: the file holds 1 determinations, 2 were requested"),
    list(character(0), 1,
         "record 1, lab code is missing: the file holds 0 determinations, 1 were requested")
  )
  for (case in cases) {
    expect_error(parse_determinations_bytes(case[[1]], case[[2]]),
                 paste0("determination bytes: ", case[[3]]), fixed = TRUE)
  }
})

test_that("curve rows are read as they are, and anything after the last row is not", {
  values <- cbind(seq(0, by = 0.001, length.out = 26006), 0.01 + (0:26005) %% 7 / 1000)
  lines <- c(sprintf("%.6f %.6f", values[, 1], values[, 2]), "trailing text")
  curve <- parse_curve_bytes(lines)
  expect_identical(curve$radiocarbon, as.numeric(sprintf("%.6f", values[, 1])))
  expect_identical(curve$sd, as.numeric(sprintf("%.6f", values[, 2])))
  # Two numbers a row, whatever the white space between them.
  expect_identical(parse_curve_bytes(paste(lines[1:26006], collapse = "\t")), curve)
})

test_that("short or malformed curve files are errors that say where", {
  rows <- readLines(fixture("curve_intcal20_26k.txt"))
  with_line <- function(i, text) {
    rows[i] <- text
    rows
  }
  cases <- list(
    list(rows[1:26005], "row 26006, radiocarbon age is missing: the file ends after 26005 complete rows"),
    list(c(rows[1:26005], "21.854000"), "row 26006, standard deviation is missing: the file ends after 26005 complete rows"),
    list(character(0), "row 1, radiocarbon age is missing: the file ends after 0 complete rows"),
    list(with_line(3, "0.199000 x"), "row 3 (line 3), standard deviation \"x\" is not a number"),
    list(with_line(10, "nan 0.011"), "row 10 (line 10), radiocarbon age \"nan\" is not a finite number"),
    list(with_line(7, "0.197,0.011"), "row 7 (line 7), radiocarbon age \"0.197,0.011\" is not a number")
  )
  for (case in cases) {
    expect_error(parse_curve_bytes(case[[1]]), paste0("curve bytes: ", case[[2]]),
                 fixed = TRUE)
  }
})

test_that("calendar ages map to the curve rows of the nearest year", {
  # 0-based rows; -5 years is row 1 since truncation rounds toward zero.
  cases <- data.frame(
    years = c(-5, -4.6, -1.2, 0, 0.4, 12.4, 12.5, 12.6, 25999.5, 26000),
    row = c(1, 1, 5, 5, 5, 17, 18, 18, 26005, 26005))
  expect_identical(kernel_curve_row(cases$years / 1000), as.integer(cases$row))
})

test_that("the likelihood is the normal density with both errors combined", {
  curve <- read_curve_file()
  # At a row whose curve age is the measured age, with both errors 0.03.
  flat <- list(radiocarbon = rep(2.5, 26006), sd = rep(0.03, 26006))
  expect_equal(kernel_dlogradiocarbon(2.5, 0.03, 1.234, flat$radiocarbon, flat$sd),
               -log(0.03 * sqrt(2) * sqrt(2 * pi)))
  ages <- c(-0.005, 0, 0.1504, 2.45, 25.9996, 26)
  rows <- trunc(1000 * ages + 0.5) + 5 + 1
  expect_identical(
    kernel_dlogradiocarbon(2.45, 0.035, ages, curve$radiocarbon, curve$sd),
    dnorm(2.45, curve$radiocarbon[rows], sqrt(curve$sd[rows]^2 + 0.035^2), log = TRUE))
})

test_that("read_core() reads the cores of rbacon and clam as they are, saying which", {
  clam <- fixture("core_clam.csv")
  rbacon <- fixture("core_rbacon.csv")
  expect_message(core <- read_core(clam),
                 paste0("^Read core_clam.csv as a core in clam's layout: 3 ",
                        "radiocarbon dates \\(`C14_age`\\) and 2 calendar ",
                        "dates \\(`cal_BP`, curve \"calendar\"\\); reservoir ",
                        "offsets from `reservoir`"))
  expect_identical(names(core), c("id", "age", "error", "reservoir", "depth",
                                  "thickness", "curve"))
  expect_identical(core$id, c("surface", "UBA-101", "UBA-102", "tephra", "UBA-103"))
  expect_identical(core$age, c(-45, 2450, 3120, 3900, 4128))
  expect_identical(core$curve, c("calendar", "", "", "calendar", ""))
  expect_identical(core$reservoir, c(0, 0, 100, 0, 0))
  expect_identical(attr(core, "layout"), "clam")

  expect_message(bacon <- read_core(rbacon), "as a core in rbacon's layout")
  expect_identical(attr(bacon, "layout"), "rbacon")
  expect_identical(as.data.frame(unclass(bacon)[names(bacon)]),
                   utils::read.csv(rbacon))
  plain <- withr::local_tempfile(fileext = ".csv")
  utils::write.csv(data.frame(id = "a", c14 = 100, sd = 20, depth = 1), plain,
                   row.names = FALSE)
  expect_message(read_core(plain), "as a table of dates: columns `id`, `c14`")

  # The same core in either layout, or as clam's table given to the fit
  # directly, is the same fit.
  fit <- function(dates) {
    suppressMessages(fit_chronology(dates, iterations = 400, burn_in = 200,
                                    chains = 1, seed = 1, check = FALSE))
  }
  reference <- fit(read_core(rbacon))
  expect_message(fit_chronology(utils::read.csv(clam), iterations = 400,
                                burn_in = 200, chains = 1, seed = 1,
                                check = FALSE), "clam's layout")
  without_offset <- utils::read.csv(clam)
  without_offset$reservoir <- NA
  for (dates in list(suppressMessages(read_core(clam))[-4],
                     without_offset)) {
    expect_identical(fit(dates)$ages, reference$ages)
  }
  # The offset is the fit's.
  expect_identical(fit(read_core(clam))$dates$reservoir, c(0, 0, 100, 0, 0))
})

test_that("read_core() refuses what it cannot read, naming the row", {
  folder <- withr::local_tempdir()
  write <- function(lines) {
    path <- file.path(folder, "core.csv")
    writeLines(lines, path)
    path
  }
  head <- "ID,C14_age,cal_BP,error,reservoir,depth,thickness"
  cases <- list(
    list(c(head, "a,2450,2500,30,,1,1", "b,3000,,30,,2,1"),
         "not both.*Row 1 \\(a\\) has 2450"),
    list(c(head, "a,,,30,,1,1", "b,3000,,30,,2,1"),
         "every date needs a radiocarbon age .*Row 1 \\(a\\)"),
    list(c(head, "a,,2500,30,50,1,1", "b,3000,,30,,2,1"),
         "a calendar date takes no reservoir offset. Row 1 \\(a\\) has 50"),
    list(c(head, "a,x,,30,,1,1"), "Column `C14_age` of `core.csv` must hold numbers"),
    list(head, "holds no dates"))
  for (case in cases) {
    expect_error(suppressMessages(read_core(write(case[[1]]))), case[[2]],
                 info = case[[2]])
  }
  expect_error(read_core(file.path(folder, "none.csv")), "must be an existing file")
  expect_error(read_core(1), "`file` must be a single non-empty character string")
})
