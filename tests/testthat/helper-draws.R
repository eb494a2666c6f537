# The truncated normal walk written out in plain R with R's own uniforms,
# for replaying the compiled samplers' draws.

# Rejection from a Cauchy density on the interval: u first, then theta.
envelope_root <- function(x) exp(-0.25 * (x * x)) / cos(atan(x))
rtruncn_in_r <- function(lower, upper) {
  tL <- atan(lower)
  tU <- atan(upper)
  gL <- envelope_root(lower)
  gU <- envelope_root(upper)
  M <- if (gL > gU) gL else gU
  if (lower < 1 && upper > -1) M <- exp(-0.25) * 1.4142135623730951
  repeat {
    u <- runif(1)
    theta <- runif(1, tL, tU)
    x <- tan(theta)
    if (x * x <= -4 * log(M * sqrt(u) * cos(theta))) return(x)
  }
}
