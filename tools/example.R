# Calibrates the first five radiocarbon dates of the bundled peat core
# MSB2K on IntCal20 and prints a summary of their calendar ages.
#   R CMD INSTALL . && Rscript tools/example.R
library(sedalith)

dets <- system.file("extdata", "MSB2K_dets.txt", package = "sedalith")
n <- 5
out <- tempfile(fileext = ".txt")
set.seed(1)
run_calibrate(curve_file("intcal20"), dets, out, n, quiet = TRUE)

dates <- utils::read.table(dets, header = TRUE, nrows = n)
ages <- as.matrix(utils::read.table(out)) * 1000
summary <- data.frame(
  lab_code = dates$labID,
  c14_age = sprintf("%d +- %d", dates$age, dates$error),
  median = round(apply(ages, 2, stats::median)),
  lower_95 = round(apply(ages, 2, stats::quantile, 0.025)),
  upper_95 = round(apply(ages, 2, stats::quantile, 0.975)))
cat("Calendar ages (cal BP) of", n, "dates of MSB2K on IntCal20,",
    nrow(ages), "samples each:\n")
print(summary, row.names = FALSE)
