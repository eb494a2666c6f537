# The session's random numbers: the `seed` argument of the high-level
# functions (a run from set.seed(seed) that leaves the session's own random
# numbers alone), and the generator saved and put back around runs that
# draw on streams of their own or must leave it untouched. The one place
# that reads and writes .Random.seed for that.

# The session's generator: its kinds and state, and putting them back.
save_generator <- function() {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  list(kinds = RNGkind(), had = had,
       seed = if (had) get(".Random.seed", envir = env, inherits = FALSE))
}

restore_generator <- function(saved) {
  env <- globalenv()
  kinds <- saved$kinds
  RNGkind(kinds[1], kinds[2], kinds[3])
  if (saved$had) {
    assign(".Random.seed", saved$seed, envir = env)
  } else if (exists(".Random.seed", envir = env, inherits = FALSE)) {
    rm(".Random.seed", envir = env)
  }
  invisible()
}

# Evaluates `expr` after set.seed(seed) and puts the session's random
# number state back afterwards; with no seed, `expr` draws from the stream.
with_seed <- function(seed, expr) {
  if (is.null(seed)) return(expr)
  saved <- save_generator()
  on.exit(restore_generator(saved))
  set.seed(seed)
  expr
}

# Evaluates `expr` and leaves R's random numbers as they were, whatever it
# draws.
keep_random_numbers <- function(expr) {
  saved <- save_generator()
  on.exit(restore_generator(saved))
  expr
}

check_seed <- function(seed) {
  if (is.null(seed)) return(NULL)
  check_count(seed, "seed", min = -.Machine$integer.max)
}
