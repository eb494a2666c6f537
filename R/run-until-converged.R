# Chains run until they have converged (fit_chronology(iterations =
# "auto")): every chain runs a first block, the chains are checked as
# diagnose() checks them, and while some parameter fails every chain goes
# on by a further block from where it stopped, until all pass or the time
# limit leaves no room for another block. Whether to go on depends on the
# draws alone, so a seed gives the same fit on any machine and under any
# plan, except where the time limit stops it, which the fit then says.

# The first block is the sampler's fixed default run (so a core that
# passes after it has the fit of that run); each further block adds as
# many iterations, or a quarter of those run so far where that is more (a
# long run is checked less often). Once a chain keeps more than twice the
# records of the first block (and more than `auto_least_cap`, enough for
# the effective sizes asked for), every other record is dropped and the
# thinning doubles, which bounds the memory a long run takes.
auto_least_cap <- 1000L

auto_first_block <- function(burn_in) {
  as.integer(max(chronology_run_defaults$adaptive[["iterations"]],
                 burn_in + 8000L))
}

# The time limit of fit_chronology(): seconds, at least 0 (Inf for none).
check_time_limit <- function(time_limit) {
  if (!is.numeric(time_limit) || length(time_limit) != 1L || is.na(time_limit) ||
      time_limit < 0) {
    stop(paste0("`time_limit` must be a number of seconds, at least 0 (Inf ",
                "for none), such as 600 for ten minutes."), call. = FALSE)
  }
  as.double(time_limit)
}

# `iterations` as fit_chronology() takes it: "auto", or a count.
check_iterations <- function(iterations, default) {
  if (identical(iterations, "auto")) return("auto")
  if (is.character(iterations)) {
    stop(sprintf(paste0("`iterations` must be \"auto\" (the default: run ",
                        "until the chains pass the checks) or a number of ",
                        "iterations per chain, not \"%s\"."), iterations[1]),
         call. = FALSE)
  }
  check_count(if (is.null(iterations)) default else iterations, "iterations",
              min = 1L)
}

# Runs the blocks. `run_block(to, thinning, states, block, note)` runs
# every chain up to iteration `to` (from the end `states` of the last
# block, or from the start with NULL) and returns the chains' runs, each
# with its `state`; `assemble(runs, iterations, thinning)` makes the fit of
# the runs so far. Returns that fit, its diagnose() table and the settings
# that say how the run went.
run_until_converged <- function(run_block, assemble, burn_in, thinning,
                                time_limit) {
  first <- auto_first_block(burn_in)
  cap <- max(2L * length(adaptive_record_iterations(0L, first, burn_in, thinning)),
             auto_least_cap)
  started <- proc.time()[["elapsed"]]
  from <- 0L
  to <- first
  runs <- NULL
  states <- NULL
  kept <- integer()
  block <- 0L
  note <- NULL
  repeat {
    block <- block + 1L
    block_started <- proc.time()[["elapsed"]]
    new <- run_block(to, thinning, states, block, note)
    states <- lapply(new, `[[`, "state")
    kept <- c(kept, adaptive_record_iterations(from, to, burn_in, thinning))
    runs <- if (is.null(runs)) new else Map(chain_join, runs, new)
    while (length(kept) > cap) {
      keep <- kept %% (2L * thinning) == 0L
      runs <- lapply(runs, chain_rows, keep)
      kept <- kept[keep]
      thinning <- 2L * thinning
    }
    fit <- assemble(runs, to, thinning)
    d <- diagnose(fit)
    problems <- chronology_convergence_problems(d)
    if (!any(nzchar(problems))) {
      stopped <- "converged"
      break
    }
    step <- max(first, to %/% 4L)
    now <- proc.time()[["elapsed"]]
    # The next block would take about as long per iteration as this one.
    if (now - started + (now - block_started) * step / (to - from) > time_limit) {
      stopped <- "time limit"
      break
    }
    if (to > .Machine$integer.max - step) {
      stopped <- "iteration limit"
      break
    }
    note <- auto_worst_figures(d)
    from <- to
    to <- to + step
  }
  list(fit = fit, diagnostics = d,
       settings = list(stopped = stopped, blocks = block,
                       time_limit = time_limit))
}

# The worst figures of a diagnose() table, for the progress of the next
# block: "largest R-hat 1.052, smallest bulk ESS 181".
auto_worst_figures <- function(d) {
  rhat <- if (all(is.na(d$rhat))) "NA" else format_rhat(max(d$rhat, na.rm = TRUE))
  ess <- if (all(is.na(d$ess_bulk))) "NA" else
    format_ess(min(d$ess_bulk, na.rm = TRUE))
  sprintf("largest R-hat %s, smallest bulk ESS %s", rhat, ess)
}

# A chain's runs of two blocks joined (the records of the later after those
# of the earlier, its state and acceptance rates), and the records `keep`
# (logical) of a run.
chain_join <- function(earlier, later) {
  for (part in intersect(fit_chain_parts, names(later))) {
    a <- earlier[[part]]
    b <- later[[part]]
    if (is.null(a)) next
    earlier[[part]] <- if (is.matrix(a)) rbind(a, b) else c(a, b)
  }
  earlier$state <- later$state
  earlier$acceptance <- later$acceptance
  earlier
}

chain_rows <- function(run, keep) {
  for (part in intersect(fit_chain_parts, names(run))) {
    x <- run[[part]]
    if (is.null(x)) next
    run[[part]] <- if (is.matrix(x)) x[keep, , drop = FALSE] else x[keep]
  }
  run
}
