# The `seed` argument of the high-level functions: a run from
# set.seed(seed) that leaves the session's own random numbers alone.

# Evaluates `expr` after set.seed(seed) and puts the session's random
# number state back afterwards; with no seed, `expr` draws from the stream.
with_seed <- function(seed, expr) {
  if (is.null(seed)) return(expr)
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (had) {
    assign(".Random.seed", old, envir = env)
  } else if (exists(".Random.seed", envir = env, inherits = FALSE)) {
    rm(".Random.seed", envir = env)
  })
  set.seed(seed)
  expr
}

check_seed <- function(seed) {
  if (is.null(seed)) return(NULL)
  check_count(seed, "seed", min = -.Machine$integer.max)
}
