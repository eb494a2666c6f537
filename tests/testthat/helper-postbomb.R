# NH1 as the tests read it, from the curve files alone: the published
# points before 0 BP (half years), joined at 0 BP to the first row of
# IntCal20 at 0 BP, linear between.
nh1_points <- local({
  data <- utils::read.table(system.file("extdata", "postbomb_NH1.14C",
                                        package = "sedalith"))
  intcal <- utils::read.table(system.file("extdata", "intcal20.14C",
                                          package = "sedalith"))
  zero <- intcal[intcal[[1]] == 0, ]
  data.frame(cal = c(data[[1]], 0), c14 = c(data[[2]], zero[[2]]),
             sd = c(data[[3]], zero[[3]]))
})
nh1_at <- function(t) {
  list(c14 = stats::approx(nh1_points$cal, nh1_points$c14, xout = t)$y,
       sd = stats::approx(nh1_points$cal, nh1_points$sd, xout = t)$y)
}

