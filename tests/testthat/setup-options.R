# Short fits of the tests do not converge, and are not meant to: the
# convergence check of fit_chronology() is tested on its own.
withr::local_options(list(sedalith.check = FALSE), .local_envir = teardown_env())
