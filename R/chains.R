# The chains of one fit: independent runs, each on a random number stream
# of its own (L'Ecuyer-CMRG streams from the seed), so that the chains
# depend on the seed alone. Where future.apply is installed they run
# through it, side by side if the user's future::plan() says so; otherwise
# one after the other here. Either way each chain starts from its stream.

# `chains` streams of the L'Ecuyer-CMRG generator: from set.seed(seed), or,
# with no seed, from a seed drawn from the session's random numbers. The
# session keeps its generator and (with a seed) its state.
chain_streams <- function(chains, seed) {
  if (is.null(seed)) seed <- sample.int(.Machine$integer.max, 1L)
  saved <- save_generator()
  on.exit(restore_generator(saved))
  RNGkind("L'Ecuyer-CMRG", "Inversion", "Rejection")
  set.seed(seed)
  stream <- get(".Random.seed", envir = globalenv(), inherits = FALSE)
  streams <- vector("list", chains)
  for (i in seq_len(chains)) {
    stream <- parallel::nextRNGStream(stream)
    streams[[i]] <- stream
  }
  streams
}

# Evaluates fun(i) with the generator set to `stream`, leaving the
# session's generator and state as they were.
with_stream <- function(stream, fun, i) {
  saved <- save_generator()
  on.exit(restore_generator(saved))
  RNGkind("L'Ecuyer-CMRG", "Inversion", "Rejection")
  assign(".Random.seed", stream, envir = globalenv())
  fun(i)
}

# Runs fun(1), ..., fun(chains), chain i on stream i. The session's
# generator and state are left as chain_streams() leaves them. On a plan
# whose futures would run in this process (a sequential plan, or inside a
# worker of fit_chronologies()) the chains run here without futures: the
# results are the same, since a stream sets the whole generator, and an
# interrupt stops the fit at once rather than only its current chain.
run_chains <- function(chains, fun, seed) {
  streams <- chain_streams(chains, seed)
  saved <- save_generator()
  on.exit(restore_generator(saved))
  if (!futures_in_process()) {
    future.apply::future_lapply(seq_len(chains), fun, future.seed = streams,
                                future.packages = "sedalith")
  } else {
    lapply(seq_len(chains), function(i) with_stream(streams[[i]], fun, i))
  }
}

# The chains pooled: matrices stacked, vectors joined, chain after chain.
pool_chains <- function(runs, parts) {
  lapply(stats::setNames(nm = parts), function(part) {
    values <- lapply(runs, `[[`, part)
    if (is.matrix(values[[1]])) do.call(rbind, values) else do.call(c, values)
  })
}
