# predict against a plain R transcription of its draws: the same lines and
# the same generator state afterwards.

transcribe <- function(records, depth_cm, design_cm, minimum_age, seed) {
  withr::local_seed(seed)
  row <- numeric(length(design_cm))
  lines <- character(0)
  redraws <- integer(0)
  for (rec in records) {
    sim <- simulate_record_r(rec$age, depth_cm / 100, design_cm / 100,
                             rec$mean, rec$dispersion, minimum_age, row)
    row <- sim$row
    lines <- c(lines, format_row(row))
    redraws <- c(redraws, sim$redraws)
  }
  list(lines = lines, redraws = redraws, seed = .Random.seed)
}

run_native <- function(records, depth_cm, design_cm, minimum_age, seed) {
  n <- length(depth_cm)
  dets <- write_determinations(seq_len(n) * 1000, 30, depth = depth_cm)
  samples <- write_lines_file(vapply(records, function(rec) {
    sample_line(rec$age, mean = rec$mean, dispersion = rec$dispersion)
  }, ""))
  depths <- write_lines_file(as.character(design_cm))
  ages <- tempfile()
  withr::local_seed(seed)
  run_predict(samples, dets, ages, n, depths, length(design_cm),
              length(records), minimum_age, tempfile(), quiet = TRUE)
  list(lines = readLines(ages), seed = .Random.seed)
}

cases <- list(
  two_dates = list(
    depth = c(12, 47),
    design = c(0, 5, 12, 20, 33.3, 47, 60, 300, 2000),
    # The last record's short steps leave 2000 cm beyond the walk below.
    records = list(list(age = c(0.8, 1.9), mean = 3.1, dispersion = 1.2),
                   list(age = c(0.75, 2.2), mean = 2.4, dispersion = 0.9),
                   list(age = c(0.9, 1.6), mean = 1.7, dispersion = 2.5),
                   list(age = c(0.8, 1.9), mean = 2, dispersion = 0.01)),
    minimum_age = 0.2,
    also = function(r) expect_match(r$lines[4], " -999.000000 $")),
  three_dates_with_redraws = list(
    # A minimum age close to the first dated age forces the walk above to be
    # drawn again, in the third record 500 times before the raise.
    depth = c(30, 55.5, 80),
    design = c(2, 15, 30, 40, 55.5, 70, 79.99, 80, 85, 120),
    records = list(list(age = c(1.0, 1.8, 3.0), mean = 2.5, dispersion = 1.5),
                   list(age = c(1.1, 1.7, 3.2), mean = 4.0, dispersion = 0.5),
                   list(age = c(0.5, 1.7, 3.2), mean = 4.0, dispersion = 0.5)),
    minimum_age = 0.6,
    also = function(r) {
      expect_gt(sum(r$redraws[1:2]), 0)
      expect_identical(r$redraws[3], 500L)
    }),
  repeated_design_depths = list(
    # Ascending with repeats: each window is one run of the list.
    depth = c(12, 47),
    design = c(0, 0, 12, 12, 20, 20, 47, 47, 60, 60),
    records = list(list(age = c(0.8, 1.9), mean = 3.1, dispersion = 1.2),
                   list(age = c(0.75, 2.2), mean = 2.4, dispersion = 0.9)),
    minimum_age = 0.2),
  unsorted_design_depths = list(
    depth = c(12, 47),
    design = c(47, 5, 60, 12, 20, 12, 33.3),
    records = list(list(age = c(0.8, 1.9), mean = 3.1, dispersion = 1.2),
                   list(age = c(0.75, 2.2), mean = 2.4, dispersion = 0.9)),
    minimum_age = 0.2),
  equal_depths = list(
    depth = c(10, 10, 40),
    design = c(10, 25, 40),
    records = list(list(age = c(1, 1.2, 2), mean = 2, dispersion = 1)),
    minimum_age = -1)
)

for (name in names(cases)) {
  test_that(paste("predict draws as its R transcription:", name), {
    case <- cases[[name]]
    seed <- 20240 + match(name, names(cases))
    native <- run_native(case$records, case$depth, case$design,
                         case$minimum_age, seed)
    r <- transcribe(case$records, case$depth, case$design, case$minimum_age,
                    seed)
    expect_identical(native$lines, r$lines)
    expect_identical(native$seed, r$seed)
    # What the case shows besides: a walk that falls short, redraws.
    if (!is.null(case$also)) case$also(r)
  })
}
