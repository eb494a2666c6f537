# fit_chronology(iterations = "auto"): chains extended block by block until
# they pass the checks or the time limit stops them. The tests' session
# option stops every other fit after its first block; these give their own
# time limit.

test_that("auto stops when the chains pass, with the draws of one run as long", {
  core <- simulate_core(5, seed = 21)
  # At thinning 100 the first block keeps too few records for 400
  # effective draws: the chains go on, from where each stopped. (Under the
  # vague priors of the run these numbers were recorded with.)
  vague <- list(accumulation_prior = accumulation_prior("vague"),
                dispersion_prior = dispersion_prior("vague"))
  fit <- do.call(fit_chronology, c(list(core, seed = 3, thinning = 100, chains = 2,
                                        time_limit = Inf, check = TRUE), vague))
  s <- fit$settings
  expect_identical(s[c("stopped", "thinning")],
                   list(stopped = "converged", thinning = 100L))
  expect_gt(s$blocks, 1L)
  expect_gt(s$iterations, 10000L)
  expect_identical(s$time_limit, Inf)
  d <- diagnose(fit)
  expect_true(all(d$rhat <= 1.01 & d$ess_bulk >= 400 & d$unchanged <= 0.05))
  # The same chains as one fixed run of all the iterations.
  fixed <- do.call(fit_chronology, c(list(core, seed = 3, thinning = 100, chains = 2,
                                          iterations = s$iterations), vague))
  expect_identical(fixed$chains, fit$chains)
  expect_null(fixed$settings$stopped)
  # A core that passes after the first block has the fit of today's fixed
  # default run; the time limit does not enter.
  easy <- fit_chronology(core, seed = 3, time_limit = 1e-9)
  expect_identical(easy$settings$stopped, "converged")
  expect_identical(easy$settings$blocks, 1L)
  expect_identical(fit_chronology(core, seed = 3, iterations = 10000,
                                  burn_in = 2000, thinning = 5)$chains,
                   easy$chains)
})

test_that("auto stops at the time limit and says so in the fit and the warning", {
  core <- simulate_core(5, seed = 21)
  w <- NULL
  fit <- withCallingHandlers(
    fit_chronology(core, seed = 3, thinning = 1000, chains = 2, time_limit = 0,
                   check = TRUE),
    warning = function(c) {
      w <<- conditionMessage(c)
      invokeRestart("muffleWarning")
    })
  expect_identical(fit$settings[c("stopped", "blocks", "iterations")],
                   list(stopped = "time limit", blocks = 1L, iterations = 10000L))
  expect_match(w, paste0("The chains ran 10000 iterations each \\(1 block\\) and ",
                         "stopped at the time limit \\(`time_limit` = 0 seconds\\)"))
  expect_false(grepl("raise `iterations`", w, fixed = TRUE))
  expect_error(fit_chronology(core, time_limit = -1), "`time_limit` must be")
  expect_error(fit_chronology(core, iterations = "long"),
               "`iterations` must be \"auto\"")
  # The classic sampler cannot go on from a state: "auto" is its fixed run.
  skip_on_cran()
  classic <- fit_chronology(core, sampler = "classic", chains = 1, seed = 1,
                            thinning = 500)
  expect_identical(classic$settings$iterations, 50000L)
})

test_that("the blocks grow, and a long run's records are thinned to bound them", {
  # A stand-in for the chains: each record holds the iteration it was kept
  # at; the fit passes its checks from 50000 iterations on.
  held <- new.env()
  notes <- character()
  run_block <- function(to, thin, states, block, note) {
    notes[block] <<- if (is.null(note)) "" else note
    from <- if (is.null(states)) 0L else states[[1]]$iteration
    at <- sedalith:::adaptive_record_iterations(from, to, 2000L, thin)
    lapply(1:2, function(k) {
      list(ages = matrix(as.double(at), ncol = 1L), dispersion = as.double(at),
           state = list(iteration = to))
    })
  }
  assemble <- function(runs, iterations, thinning) {
    held$runs <- runs
    held$thinning <- thinning
    draws <- iid_draws(chains = 2, records = 2000, parameters = 3)
    if (iterations < 50000L) draws[[2]][, 1] <- draws[[2]][, 1] + 30
    constructed_fit(draws)
  }
  ran <- sedalith:::run_until_converged(run_block, assemble, burn_in = 2000L,
                                        thinning = 5L, time_limit = Inf)
  # Blocks of 10000 iterations, then of a quarter of those run so far.
  expect_identical(ran$settings$stopped, "converged")
  expect_identical(ran$settings$blocks, 5L)
  kept <- held$runs[[1]]$ages[, 1]
  # Beyond twice the first block's 1599 records the thinning doubles (at
  # the second block and the fourth): the records left are those a run at
  # thinning 20 keeps.
  expect_identical(held$thinning, 20L)
  expect_identical(kept, as.double(seq(2020, 49980, by = 20)))
  expect_identical(held$runs[[2]]$dispersion, kept)
  expect_match(notes[2], "^largest R-hat [0-9.]+, smallest bulk ESS [0-9]+$")
  expect_identical(notes[1], "")
  stopped <- sedalith:::run_until_converged(run_block, assemble, burn_in = 2000L,
                                            thinning = 5L, time_limit = 0)
  expect_identical(stopped$settings[c("stopped", "blocks")],
                   list(stopped = "time limit", blocks = 1L))
})
