# Prediction in memory against the file routine: the same records, depths
# and seed must give the same ages, the same stream afterwards and the same
# errors.

simulate_in_memory <- function(...) sedalith:::prediction_simulate(...)
sample_values <- function(x) sedalith:::prediction_sample_values(x)

# Runs run_predict() on files written from `case` and the in-memory routine
# on the same values, each from set.seed(case$seed), and keeps the state of
# the generator after each. Records are rows of `case$ages` (kyr), depths
# in cm.
predict_both_ways <- function(case) {
  withr::local_preserve_seed()
  records <- nrow(case$ages)
  n <- ncol(case$ages)
  lines <- vapply(seq_len(records), function(r) {
    sample_line(case$ages[r, ], mean = case$mean[r],
                dispersion = case$dispersion[r])
  }, "")
  samples <- write_lines_file(lines)
  dets <- write_determinations(rep(1000, n), 30, depth = case$dated)
  depths <- write_lines_file(as.character(case$design))
  ages <- withr::local_tempfile()
  outliers <- withr::local_tempfile()
  set.seed(case$seed)
  run_predict(samples, dets, ages, n, depths, length(case$design), records,
              case$minimum_age, outliers, quiet = TRUE)
  file_seed <- .Random.seed
  in_memory <- function(fixed) {
    set.seed(case$seed)
    simulate_in_memory(
      sample_values(case$ages), sample_values(case$mean),
      sample_values(case$dispersion), case$dated / 100, case$design / 100,
      case$minimum_age, fixed = fixed)
  }
  raw <- in_memory(FALSE)
  fixed <- in_memory(TRUE)
  lines <- readLines(ages)
  read_back <- if (length(case$design)) prediction_matrix(lines) else {
    expect_identical(lines, rep("", records))
    matrix(0, records, 0)
  }
  list(read_back = read_back, fixed = fixed, raw = raw, file_seed = file_seed,
       memory_seed = .Random.seed)
}

test_that("in memory, the file routine's ages, record by record and draw by draw", {
  fit <- small_fit(5, seed = 3, iterations = 1200, burn_in = 100)
  two <- rbind(c(2, 3), c(2.1, 3.3), c(1.9, 2.8))
  cases <- list(
    list(what = "a fit's records; depths above, between, at and below the dates, and beyond the walk's reach",
         ages = fit$ages / 1000, mean = sedalith:::fit_draws(fit, "accumulation_mean"),
         dispersion = fit$dispersion, dated = fit$dates$depth,
         design = c(seq(0, 100, by = 0.25), 1e7), minimum_age = -0.06,
         seed = 11),
    list(what = "the minimum age raises every record's walk above the first date",
         ages = two, mean = c(5, 4, 6), dispersion = c(2, 1.5, 1),
         dated = c(10, 50), design = c(0, 5, 10, 30, 60), minimum_age = 2.5,
         seed = 12),
    list(what = "one dated depth, 250 records",
         ages = matrix(seq(1, 2, length.out = 250)), mean = rep(3.2, 250),
         dispersion = rep(0.7, 250), dated = 20, design = c(0, 10, 20, 40),
         minimum_age = -0.07, seed = 13),
    list(what = "design depths out of order",
         ages = two, mean = c(5, 4, 6), dispersion = c(2, 1.5, 1),
         dated = c(10, 50), design = c(40, 0, 25, 10, 70), minimum_age = 0,
         seed = 14),
    list(what = "no design depths", ages = two, mean = c(5, 4, 6),
         dispersion = c(2, 1.5, 1), dated = c(10, 50), design = numeric(0),
         minimum_age = 0, seed = 15))
  results <- lapply(cases, predict_both_ways)
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    got <- results[[i]]
    expect_identical(got$fixed, got$read_back, info = case$what)
    # Unrounded, the same ages to the file's six decimals.
    rounded <- matrix(as.numeric(sprintf("%f", got$raw)), nrow(got$raw))
    expect_identical(rounded, got$read_back, info = case$what)
    expect_identical(got$memory_seed, got$file_seed, info = case$what)
    expect_identical(dim(got$fixed), c(nrow(case$ages), length(case$design)),
                     info = case$what)
  }
  # The cases reach what they are named for.
  expect_true(all(results[[1]]$fixed[, length(cases[[1]]$design)] == -999))
  expect_true(all(results[[2]]$fixed[, 1:3] == 2.5))
})

test_that("the reference run's ages come out of memory byte for byte", {
  # The golden sample file read as R reads it, then made what predict reads.
  records <- sedalith:::read_sample_file(
    fixture("sedalith_n8_samples.txt"), 8, paste0("d", 1:8))
  dated <- utils::read.table(fixture("core_n8.txt"), header = TRUE)$depth
  design <- scan(fixture("core_n8_depths.txt"), quiet = TRUE)[1:33]
  withr::local_seed(4)
  ages <- simulate_in_memory(
    sample_values(records$ages / 1000),
    sample_values(records$accumulation_mean),
    sample_values(records$dispersion), dated / 100, design / 100, 0.3,
    fixed = TRUE)
  lines <- apply(ages, 1, format_row)
  path <- write_lines_file(lines)
  expect_same_bytes(file_md5(path), golden_md5("predict_n8_ages.txt"))
})

test_that("values are rounded as the sample file holds them and predict reads them", {
  set.seed(5)
  x <- c(runif(2000, -5, 60), (-64:64) / 128, 1e-7, -1e-7, 4.9999995e-7,
         0, -0, -999, 123456.0000005, 8.99e9, 9.1e9, 1e12, -3.5e15)
  values <- sample_values(x)
  # The depth parser reads "%f" text with predict's reader, then divides
  # by 100.
  expect_identical(values / 100,
                   sedalith:::prediction_read_depths(sprintf("%f", x)))
  expect_identical(1 / sample_values(c(0, -0, -1e-7)), c(Inf, -Inf, -Inf))
  m <- matrix(x[1:6], 2, dimnames = list(NULL, letters[1:3]))
  expect_identical(dimnames(sample_values(m)), dimnames(m))
})

test_that("the progress shows the records left, as the file routine's does", {
  ages <- matrix(seq(1, 2, length.out = 250))
  out <- utils::capture.output(invisible(simulate_in_memory(
    ages, rep(3, 250), rep(1, 250), 0.2, c(0, 0.4), 0, progress = TRUE)))
  expect_identical(out, c("250 ", "150 ", "50 "))
  expect_silent(simulate_in_memory(ages, rep(3, 250), rep(1, 250), 0.2, 0.4, 0))
})

test_that("bad records and depths are refused before any draw", {
  ages <- rbind(c(1, 2), c(1.1, 2.2))
  good <- list(ages = ages, mean = c(5, 5), dispersion = c(1, 1),
               dated = c(0.1, 0.5), design = c(0, 0.3), minimum_age = 0)
  cases <- list(
    list(list(ages = rbind(c(1, 2), c(NA, 2.2))), "record 2, age 1 is not a number"),
    list(list(ages = rbind(c(1, Inf), c(1, 2))), "record 1, age 2 is inf, not a finite number"),
    list(list(mean = c(5, 0)), "record 2, accumulation mean 0 is not a positive number"),
    list(list(dispersion = c(NaN, 1)), "record 1, accumulation dispersion is not a number"),
    list(list(dispersion = c(1, Inf)), "record 2, accumulation dispersion inf is not a positive number"),
    list(list(dated = c(0.5, 0.1)), "dated depth 2 \\(10 cm\\) is shallower than dated depth 1 \\(50 cm\\)"),
    list(list(dated = c(0.1, 1e5)), "dated depth 2 \\(1e\\+07 cm\\) lies beyond the supported range of -1000000 to 1000000 cm"),
    list(list(design = c(0, NaN)), "design depth 2 is not a number"),
    list(list(design = c(0, -Inf)), "design depth 2 is -inf, not a finite depth"),
    list(list(mean = 5), "`mean` and `dispersion` must hold one value per record \\(row of `ages`, 2\\) and section, not 1 and 2"),
    list(list(dated = 0.1), "the records must hold one age per dated depth \\(1\\), not 2"),
    list(list(ages = c(1, 2)), "`ages` must be a matrix of records x dated depths"),
    list(list(ages = matrix(numeric(0), 0, 0), mean = numeric(0), dispersion = numeric(0), dated = numeric(0)),
         "there must be at least one dated depth"))
  set.seed(1)
  before <- .Random.seed
  for (case in cases) {
    args <- utils::modifyList(good, case[[1]])
    expect_error(do.call(simulate_in_memory, args), case[[2]])
  }
  expect_identical(.Random.seed, before)
  expect_error(sedalith:::prediction_read_depths(c("1", "x")),
               "depths: depth 2 \\(line 1\\) \"x\" is not a number")
})

test_that("records too extreme to simulate stop as they stop the file routine", {
  case <- function(mean, dispersion, ages = c(1, 2.1)) {
    list(ages = rbind(ages), mean = mean, dispersion = dispersion,
         dated = c(10, 20))
  }
  cases <- list(
    list(what = "ages that are not a number", case(1e300, 1e300),
         "record 1, design depth 2 \\(15 cm\\): the simulated age is not a number"),
    list(what = "ages too far apart", case(5.2, 0.3, c(-1e308, 1e308)),
         "record 1, design depth 2 \\(15 cm\\): the simulated age is (infinite|not a number)"),
    list(what = "more accumulation events than a 32-bit count", case(1, 1e-11),
         "does not fit a 32-bit count"))
  for (c in cases) {
    x <- c[[2]]
    sample <- paste0(c(sprintf("%.17g ", x$ages), "0 0 0 0 0 0 0 0 ",
                       sprintf("%.17g ", c(x$mean, x$dispersion))),
                     collapse = "")
    dets <- write_determinations(c(1000, 2000), 30, depth = x$dated)
    file_error <- tryCatch(
      run_predict_case(write_lines_file(sample), dets, c(5, 15, 25), 2, 1),
      error = conditionMessage)
    # run_predict_case() runs from set.seed(1).
    memory_error <- tryCatch(withr::with_seed(1, simulate_in_memory(
      x$ages, x$mean, x$dispersion, x$dated / 100, c(0.05, 0.15, 0.25), -1)),
      error = conditionMessage)
    expect_match(memory_error, c[[3]], info = c$what)
    expect_identical(memory_error, file_error, info = c$what)
  }
})

test_that("the summary statistics are R's median() and quantile() exactly", {
  set.seed(8)
  wide <- matrix(c(-0.5, 3000.1234567, 1e-300, 5e5, 7.25, 7.25, 1, 2), 2)
  with_na <- matrix(rnorm(60, 3000, 400), 12)
  with_na[c(1, 5, 14, 30, 31, 60)] <- NA
  with_na[, 4] <- NA
  cases <- list(
    list(what = "odd rows", ages = matrix(rnorm(105, 2000, 300), 21)),
    list(what = "even rows", ages = matrix(rnorm(100, 2000, 300), 20)),
    list(what = "pairs of very different size", ages = wide),
    list(what = "NA, and a column of NA only", ages = with_na),
    list(what = "ties", ages = matrix(round(rnorm(90, 10, 2)), 30)),
    list(what = "one row", ages = matrix(c(5, NA, 7), 1)))
  probs <- c(0, 0.025, 1 / 3, 0.5, 0.975, 1)
  for (case in cases) {
    got <- sedalith:::prediction_column_statistics(case$ages, probs)
    expect_identical(got$median,
                     as.double(apply(case$ages, 2, stats::median, na.rm = TRUE)),
                     info = case$what)
    want <- apply(case$ages, 2, stats::quantile, probs = probs, na.rm = TRUE,
                  names = FALSE, type = 7)
    expect_identical(got$quantiles, matrix(as.double(want), length(probs)),
                     info = case$what)
  }
  none <- sedalith:::prediction_column_statistics(matrix(0, 4, 0), probs)
  expect_identical(none, list(median = numeric(0),
                              quantiles = matrix(0, length(probs), 0)))
})

test_that("column names do not follow the session's number formatting", {
  fit <- small_fit(3, iterations = 300, burn_in = 0)
  depths <- c(0, 0.5, 12.25, 100000)
  reference <- suppressWarnings(predict(fit, depths = depths, prob = 1 / 3,
                                        seed = 2))
  expect_identical(colnames(reference$ages), c("0", "0.5", "12.25", "1e+05"))
  expect_identical(names(reference$summary),
                   c("depth", "median", "mean", "lower", "upper"))
  settings <- list(list(scipen = 100), list(scipen = -100),
                   list(OutDec = ","), list(scipen = 100, OutDec = ",", digits = 3))
  for (setting in settings) {
    p <- withr::with_options(setting, suppressWarnings(
      predict(fit, depths = depths, prob = 1 / 3, seed = 2)))
    expect_identical(p$ages, reference$ages, info = names(setting))
    expect_identical(p$summary, reference$summary, info = names(setting))
  }
})

test_that("predict at many depths holds little more than the ages it returns", {
  fit <- small_fit(3, iterations = 1000, burn_in = 0)
  depths <- seq(0, 50, length.out = 20000)
  vector_mb <- function(column) {
    g <- gc(reset = column == "used")
    g["Vcells", match(column, colnames(g)) + 1L]
  }
  before <- vector_mb("used")
  p <- predict(fit, depths = depths, seed = 1)
  peak <- vector_mb("max used") - before
  size <- as.numeric(utils::object.size(p$ages)) / 2^20
  expect_lt(peak, 2 * size)
})

test_that("a record whose dispersion six decimals would hold as 0 is predicted", {
  # Chains of a steady core can reach a dispersion below 5e-7; the sample
  # file's six decimals would make it 0, which no record may have.
  fit <- small_fit(3, iterations = 600, burn_in = 200, sampler = "adaptive")
  fit$chains[[1]]$dispersion[1:3] <- c(4e-7, 3e-7, 1e-7)
  ages <- sedalith:::prediction_fit_ages(fit, c(0.12, 0.25), 0)
  expect_true(all(is.finite(ages)))
  expect_identical(dim(ages), c(fit$settings$records, 2L))
})
