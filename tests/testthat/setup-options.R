# Short fits of the tests do not converge, and are not meant to: the
# convergence check of fit_chronology() is tested on its own. Fits left at
# iterations = "auto" stop after their first block (the fixed default run,
# whose draws they then have); running until converged is tested with a
# time limit of its own.
withr::local_options(list(sedalith.check = FALSE, sedalith.time_limit = 0),
                     .local_envir = teardown_env())

# A test that draws without opening a device of its own draws on one that
# writes nothing, not on an Rplots.pdf left in the tests' folder.
withr::local_options(list(device = function(...) grDevices::pdf(NULL)),
                     .local_envir = teardown_env())
