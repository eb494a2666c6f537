# Progress of long runs through progressr: reported where the user shows
# it, silent in a script, and never a cause of other draws.

# The progress steps that `expr` reports to a handler of progressr, as
# "step/steps message", with progress enabled as in an interactive session.
progress_steps <- function(expr) {
  steps <- character()
  withr::with_options(list(progressr.enable = TRUE), {
    recorder <- progressr::make_progression_handler("recorder", list(
      update = function(config, state, progression, ...) {
        steps <<- c(steps, sprintf("%d/%d %s", state$step, config$max_steps,
                                   paste(state$message, collapse = "")))
      }))
    progressr::with_progress(value <- expr, handlers = recorder)
  })
  list(value = value, steps = unique(steps))
}

test_that("fits, predictions and fits of many cores report their steps under with_progress()", {
  core <- simulate_core(5, seed = 2)
  plain <- fit_chronology(core, iterations = 1000, burn_in = 200, seed = 1,
                          chains = 3, check = FALSE)
  shown <- progress_steps(fit_chronology(core, iterations = 1000, burn_in = 200,
                                         seed = 1, chains = 3, check = FALSE))
  # Chains run here report every block of iterations from within the sampler.
  every <- sedalith:::chronology_block(1000)
  done <- unique(c(seq(every, 1000, by = every), 1000))
  expect_identical(shown$steps, sprintf(
    "%d/%d fit_chronology(): chain %d of 3, iteration %d of 1000",
    seq_len(3 * length(done)), 3L * length(done),
    rep(1:3, each = length(done)), rep(done, 3)))
  expect_identical(shown$value$chains, plain$chains)
  # Chains run until they pass show their blocks and, from the second, the
  # worst figures of the checks so far.
  shown <- progress_steps(fit_chronology(core, thinning = 100, seed = 1,
                                         chains = 2, time_limit = Inf))
  expect_gt(shown$value$settings$blocks, 1L)
  expect_match(shown$steps[1], "fit_chronology\\(\\): block 1, chain 1 of 2, iteration")
  expect_true(any(grepl(paste0("fit_chronology\\(\\): block 2 \\(so far largest ",
                               "R-hat [0-9.]+, smallest bulk ESS [0-9]+\\), chain 2 ",
                               "of 2, iteration 20000 of 20000$"), shown$steps)))

  reference <- predict(plain, seed = 4)
  records <- nrow(plain$ages)
  shown <- progress_steps(predict(plain, seed = 4))
  blocks <- ceiling(records / sedalith:::prediction_block(records))
  expect_gte(blocks, 40)
  expect_length(shown$steps, blocks)
  expect_match(shown$steps[blocks], sprintf("^%d/%d predict\\(\\): %d of %d records$",
                                            blocks, blocks, records, records))
  expect_identical(shown$value$ages, reference$ages)

  # The cores are the steps; their fits report none of their own.
  cores <- list(a = simulate_core(4, seed = 1), b = simulate_core(4, seed = 3))
  shown <- progress_steps(fit_chronologies(cores, iterations = 600, burn_in = 200,
                                           chains = 2, seed = 1, check = FALSE))
  expect_identical(shown$steps, c("1/2 fit_chronologies(): core a",
                                  "2/2 fit_chronologies(): core b"))
})

test_that("reports of a prediction's progress change none of its ages", {
  fit <- fit_chronology(simulate_core(6, seed = 5), iterations = 1000,
                        burn_in = 200, seed = 2, chains = 2, check = FALSE,
                        hiatus = 17.5)
  design <- c(0, 2.5, 10, 17.5, 17.6, 30, 500) / 100
  ages <- function(every) {
    withr::with_seed(9, sedalith:::prediction_fit_ages(fit, design, -50,
                                                        every = every))
  }
  quiet <- ages(10L)
  # A handler that draws random numbers of its own, at every record.
  drawn <- 0L
  greedy <- progressr::make_progression_handler("greedy", list(
    update = function(...) drawn <<- drawn + length(stats::runif(3))),
    enable = TRUE)
  withr::local_options(list(progressr.enable = TRUE))
  shown <- progressr::with_progress(ages(1L), handlers = greedy)
  expect_gte(drawn, 3L * nrow(fit$ages))
  expect_identical(shown, quiet)
  # An error in a handler stops the prediction with it.
  failed <- FALSE
  failing <- progressr::make_progression_handler("failing", list(
    update = function(...) {
      if (!failed) {
        failed <<- TRUE
        stop("the handler failed")
      }
    }), enable = TRUE)
  expect_error(progressr::with_progress(ages(5L), handlers = failing),
               "the handler failed")
})

test_that("reports from within a chain change none of its draws", {
  core <- simulate_core(6, seed = 3)
  fit <- function(...) {
    fit_chronology(core, iterations = 800, burn_in = 200, seed = 7, chains = 2,
                   check = FALSE, ...)
  }
  quiet <- fit()
  # A handler that draws random numbers of its own at every report.
  drawn <- 0L
  greedy <- progressr::make_progression_handler("greedy", list(
    update = function(...) drawn <<- drawn + length(stats::runif(3))),
    enable = TRUE)
  withr::local_options(list(progressr.enable = TRUE))
  shown <- progressr::with_progress(fit(), handlers = greedy)
  expect_gte(drawn, 3L * 2L * 800 / sedalith:::chronology_block(800))
  expect_identical(shown$chains, quiet$chains)
  # An error in a handler, midway through a chain, stops the fit with it;
  # the session's generator is left usable and the next fit is the same.
  calls <- 0L
  failing <- progressr::make_progression_handler("failing", list(
    update = function(...) {
      calls <<- calls + 1L
      if (calls == 5L) stop("the handler failed")
    }), enable = TRUE)
  expect_error(progressr::with_progress(fit(), handlers = failing),
               "the handler failed")
  again <- withr::with_options(list(progressr.enable = FALSE), fit())
  expect_identical(again$chains, quiet$chains)
})

test_that("a script shows no progress unless quiet = FALSE, which adds the verdict", {
  skip_on_cran()
  skip_if_not_installed("callr")
  run <- function(quiet) {
    out <- withr::local_tempfile()
    callr::r(function(quiet) {
      core <- sedalith::simulate_core(5, seed = 2)
      fit <- sedalith::fit_chronology(core, iterations = 1000, burn_in = 200,
                                      seed = 1, chains = 2, quiet = quiet)
      invisible(predict(fit, seed = 1, quiet = quiet))
    }, args = list(quiet = quiet), stdout = out, stderr = "2>&1")
    readLines(out)
  }
  silent <- run(TRUE)
  expect_false(any(grepl("elapsed|: chain [0-9]|[0-9] records", silent)))
  shown <- run(FALSE)
  expect_true(any(grepl("^fit_chronology\\(\\): chain 1 of 2, iteration 1000 of 1000 \\(50%\\), [0-9:]+ elapsed, about [0-9:]+ left$",
                        shown)))
  expect_true(any(grepl("^fit_chronology\\(\\): chain 2 of 2, iteration 1000 of 1000 \\(100%\\), [0-9:]+ elapsed$", shown)))
  expect_true(any(grepl("^predict\\(\\): [0-9]+ of [0-9]+ records \\(100%\\)", shown)))
  expect_true(any(grepl("The chains have (not )?converged", shown)))
  expect_false(any(grepl("successfully|Completed", shown)))
})

test_that("the text handler gives the time elapsed and left, on one line in a session", {
  run <- function(interactive) {
    f <- function() {
      p <- sedalith:::run_progressor(4)
      for (i in 1:4) sedalith:::progress_step(p, sprintf("step %d", i))
    }
    withr::with_options(list(progressr.enable = TRUE), {
      utils::capture.output(progressr::with_progress(
        f(), handlers = sedalith:::progress_text_handler(interactive = interactive)),
        type = "message")
    })
  }
  lines <- run(FALSE)
  expect_identical(sub(", .*", "", lines),
                   c("step 1 (25%)", "step 2 (50%)", "step 3 (75%)", "step 4 (100%)"))
  expect_match(lines[2], "^step 2 \\(50%\\), 0:0[0-9] elapsed, about 0:0[0-9] left$")
  one <- paste(run(TRUE), collapse = "\n")
  expect_match(one, "\rstep 4 (100%), 0:00 elapsed", fixed = TRUE)
  expect_false(grepl("\n", sub("\n$", "", one)))
  expect_identical(sedalith:::progress_clock(c(7)), "0:07")
  expect_identical(sedalith:::progress_clock(3723), "1:02:03")
})

test_that("an interrupt is reported once, with no line after it", {
  interrupt <- structure(class = c("interrupt", "condition"),
                         list(message = "", call = NULL))
  run <- function(steps, done, interactive) {
    f <- function() {
      p <- sedalith:::run_progressor(steps)
      for (i in seq_len(done)) sedalith:::progress_step(p, sprintf("step %d", i))
      signalCondition(interrupt)
    }
    withr::with_options(list(progressr.enable = TRUE), {
      utils::capture.output(tryCatch(progressr::with_progress(
        f(), handlers = sedalith:::progress_text_handler(interactive = interactive)),
        interrupt = function(e) NULL), type = "message")
    })
  }
  # The progressor still finishes as the run unwinds: not shown.
  for (case in list(list(1, 0), list(4, 2))) {
    for (interactive in c(FALSE, TRUE)) {
      text <- paste(run(case[[1]], case[[2]], interactive), collapse = "\n")
      parts <- strsplit(text, "[\r\n]+")[[1]]
      parts <- parts[nzchar(trimws(parts))]
      expect_length(grep("interrupted:", parts), 1L)
      expect_match(parts[length(parts)], "^interrupted: ")
    }
  }
})
