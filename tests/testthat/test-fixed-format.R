# The output files are written by a formatter of their own; every value must
# come out as printf("%lf") prints it.
expect_printf_text <- function(x) {
  out <- sedalith:::format_fixed(x)
  mismatch <- which(out$fast != out$printf)
  expect_identical(out$fast, out$printf,
                   label = sprintf("formatted %s", paste(x[head(mismatch, 3)], collapse = ", ")))
}

test_that("the output formatter prints what printf prints", {
  # Halves of the last decimal are ties, rounded to even; values just either
  # side of them, signs, zeros, the limits of the exact path and beyond.
  ties <- (1:400 * 2 - 1) / 128
  special <- c(0, -0, 1e-7, 4e-7, 5e-7, 5.000001e-7, -4e-7, -1e-300,
               .Machine$double.xmin, 4.9e-324, 0.9999995, 0.99999949999,
               999999.9999995, 2^52, 2^53 - 1, 2^53, 2^53 + 2, -2^53, 1e17,
               .Machine$double.xmax, -.Machine$double.xmax, Inf, -Inf, NaN, NA,
               -999, 26, 1e7, 0.1, 0.2, 0.3, 2.675, 1.0000005, 123.4564995)
  expect_printf_text(c(ties, -ties, special))
  set.seed(3)
  for (scale in c(1e-8, 1e-6, 1e-3, 1, 30, 1e4, 1e7, 1e12, 1e15)) {
    x <- stats::rnorm(20000) * scale
    expect_printf_text(c(x, round(x, 6), round(x, 7), round(x, 6) * (1 + .Machine$double.eps)))
  }
  bits <- function(n) {
    # Arbitrary doubles from random bit patterns, all magnitudes.
    v <- readBin(as.raw(sample(0:255, 8 * n, TRUE)), "double", n)
    v[is.finite(v)]
  }
  expect_printf_text(bits(50000))
})
