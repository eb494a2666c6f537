test_that("dates combine into their weighted mean, as by hand", {
  # Weights 1/50^2 and 1/100^2, four to one.
  out <- combine_dates(c(1000, 1100), c(50, 100), id = c("A-1", "A-2"))
  expect_s3_class(out, "sedalith_combined")
  expect_identical(out$id, "A-1+A-2")
  expect_equal(out$age, (4 * 1000 + 1100) / 5)
  expect_equal(out$error, 1 / sqrt(1 / 50^2 + 1 / 100^2))
  expect_equal(out$t, 20^2 / 50^2 + 80^2 / 100^2)
  expect_identical(out$df, 1L)
  expect_equal(out$p_value, pchisq(0.8, 1, lower.tail = FALSE))
  expect_true(out$consistent)
  expect_output(print(out), "none fails")
})

test_that("the consistency test fails just beyond the chi-squared quantile", {
  # Two dates of error 1 apart by d have T = d^2 / 2.
  critical <- sqrt(2 * qchisq(0.95, 1))
  cases <- data.frame(gap = critical + c(-0.01, 0.01),
                      consistent = c(TRUE, FALSE))
  for (i in seq_len(nrow(cases))) {
    run <- function() combine_dates(c(0, cases$gap[i]), c(1, 1))
    if (cases$consistent[i]) {
      expect_silent(out <- run())
    } else {
      expect_warning(out <- run(), paste0(
        "The dates 1\\+2 fail the consistency test at the 5% level: ",
        "T = 3\\.8[0-9] on 1 degree of freedom \\(p = 0\\.04[0-9]+\\)"))
    }
    expect_equal(out$t, cases$gap[i]^2 / 2)
    expect_equal(out$p_value, 0.05, tolerance = 0.05)
    expect_identical(out$consistent, cases$consistent[i])
  }
  # Three equal dates agree perfectly; a looser level lets more pass.
  same <- combine_dates(c(3000, 3000, 3000), c(20, 30, 40))
  expect_identical(c(same$t, same$p_value, same$df), c(0, 1, 2))
  expect_silent(combine_dates(c(0, 2.8), c(1, 1), level = 0.01))
})

test_that("a table of a core is combined per depth", {
  core <- data.frame(labID = c("C-4", "C-1", "C-2", "C-3", "C-5"),
                     c14 = c(4100, 1200, 2450, 2490, 4150),
                     sd = c(45, 30, 35, 40, 50),
                     depth = c(35, 10, 20, 20, 35),
                     thickness = c(2, 1, 1, 1, 2),
                     note = c("a", "b", "c", "d", "e"))
  expect_message(out <- combine_dates(core, by = "depth"),
                 "Dropped column `note`: it has more than one value")
  expect_identical(names(out), c("depth", "labID", "c14", "sd", "thickness",
                                 "n", "t", "df", "p_value", "consistent"))
  expect_identical(out$depth, c(10, 20, 35))
  expect_identical(out$labID, c("C-1", "C-2+C-3", "C-4+C-5"))
  expect_identical(out$thickness, c(1, 1, 2))
  expect_identical(out$n, c(1L, 2L, 2L))
  # A single date passes through untested.
  expect_identical(c(out$c14[1], out$sd[1], out$t[1]), c(1200, 30, 0))
  expect_true(is.na(out$p_value[1]) && is.na(out$consistent[1]))
  for (i in 2:3) {
    rows <- core$depth == out$depth[i]
    w <- 1 / core$sd[rows]^2
    expect_equal(out$c14[i], sum(w * core$c14[rows]) / sum(w))
    expect_equal(out$sd[i], 1 / sqrt(sum(w)))
  }

  # A failing depth is named in the warning.
  core$c14[3] <- 2700
  expect_warning(suppressMessages(combine_dates(core, by = "depth")),
                 "The dates C-2\\+C-3 at depth = 20 fail the consistency test")

  # Without `by` the whole table is one group.
  all <- suppressMessages(suppressWarnings(combine_dates(core)))
  expect_identical(nrow(all), 1L)
  expect_identical(all$n, 5L)
})

test_that("vectors can be grouped too", {
  out <- combine_dates(c(100, 110, 500), c(10, 10, 20), by = c("b", "b", "a"))
  expect_identical(out$group, c("a", "b"))
  expect_identical(out$id, c("3", "1+2"))
  expect_equal(out$age, c(500, 105))
})

test_that("each bad input to combine_dates has its own error", {
  table <- data.frame(id = c("A", "B"), age = c(100, 200), error = c(10, 20),
                      depth = c(1, NA))
  cases <- list(
    list(args = list(c(100, 200)), error = "`error` is missing"),
    list(args = list(c(100, 200), 10), error = "`error` must have one value per date (2), not 1"),
    list(args = list(c(100, NA), c(10, 10)), error = "`age` must be finite numbers, but date 2 is NA"),
    list(args = list(c(100, 200), c(10, 0)), error = "`error` must be positive, but date 2 is 0"),
    list(args = list(numeric(0), numeric(0)), error = "there are no dates to combine"),
    list(args = list(c(100, 200), c(10, 10), id = c("A", "A")), error = "lab codes must be unique"),
    list(args = list(c(100, 200), c(10, 10), by = 1), error = "`by` must give one group value per date (2), not 1"),
    list(args = list(c(100, 200), c(10, 10), level = 2), error = "`level` must be a single probability"),
    list(args = list(table, by = "depth"), error = "the `depth` value of row 2 is missing"),
    list(args = list(table, by = "core"), error = "`by` must name a column of the table; \"core\" is not one of"),
    list(args = list(table, 10), error = "`error` must be NULL when `age` is a data frame"),
    list(args = list(table[c("id", "error")]), error = "`age` lacks a column:\n* the radiocarbon age (years BP): name it `age` or `c14`"),
    list(args = list(transform(table, error = as.character(error))),
         error = "column `error` (errors) must be numeric, not character")
  )
  for (case in cases) {
    expect_error(do.call(combine_dates, case$args), case$error, fixed = TRUE)
  }
})
