# Fits a chronology to the simulated core of the vignette ("From dates to a
# chronology"): 15 radiocarbon dates every 5 cm, one of them reworked and
# 600 years too old. Prints the fit's summary and a few predicted ages, and
# writes the age-depth figure, with the true ages, to a PNG file.
#   R CMD INSTALL . && Rscript tools/example.R [figure.png]
library(sedalith)

args <- commandArgs(trailingOnly = TRUE)
figure <- if (length(args)) args[[1]] else "sedalith-age-depth.png"

core <- simulate_core(15, accumulation_rate = 40, error = 30, seed = 12)
core$age[9] <- core$age[9] + 600
cat("The dates of the simulated core, with their true calendar ages:\n")
print(core, row.names = FALSE, digits = 4)
cat("\n")

fit <- fit_chronology(core, seed = 1)
print(summary(fit))
cat("\n")
print(diagnose(fit))

pred <- predict(fit, seed = 1)
cat("\nPredicted calendar ages (cal BP), every 10 cm:\n")
ages <- as.data.frame(pred)
print(round(ages[ages$depth %% 10 == 0, ]), row.names = FALSE)

grDevices::png(figure, width = 800, height = 600, res = 110)
plot(fit, prediction = pred)
lines(core$true_age, core$depth, col = "darkorange", lwd = 2, lty = 2)
points(core$true_age, core$depth, col = "darkorange", pch = 19, cex = 0.8)
legend("bottomleft", legend = "True age", col = "darkorange", lty = 2,
       lwd = 2, pch = 19, bty = "n", inset = 0.02, cex = 0.85)
invisible(grDevices::dev.off())
cat("\nAge-depth figure written to", normalizePath(figure), "\n")
