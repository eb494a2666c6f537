# The time predict() takes at its defaults on a core of two dates, whose
# walk above the first date predict redraws up to 500 times a record.
#
#   Rscript bench/top-walk.R [library]
#
# Two dates of MSB2K (8.5 and 28.5 cm), fitted by the default sampler at
# its defaults (6400 records); predict() at its defaults (0 to 28.5 cm,
# minimum age 0 cal BP), drawing the walk from its law given the minimum
# age; then the same records with the walk redrawn as run_predict() draws
# it (the fit read as one of the classic sampler), and the share of
# records that reached the limit of redraws (ages raised to the minimum
# age at the surface).
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1) .libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(sedalith))

core <- system.file("extdata", "MSB2K_combined_untied_dets.txt",
                    package = "sedalith")
dates <- utils::read.table(core, header = TRUE)[c(3, 10), ]
fit_time <- system.time(fit <- fit_chronology(dates, seed = 1,
                                              check = FALSE))[["elapsed"]]
model_time <- system.time(model <- predict(fit, seed = 1))[["elapsed"]]
classic <- fit
classic$settings$sampler <- "classic"
redraw_time <- system.time(redrawn <- predict(classic, seed = 1))[["elapsed"]]
surface <- function(p) p$ages[, 1]
cat(sprintf("%d records; fit %.1f s\n", nrow(fit$ages), fit_time))
cat(sprintf("walk given the minimum age: predict() %.2f s; age at 0 cm median %.0f, 95%% %.0f-%.0f cal BP, at the minimum age in %.1f%% of records\n",
            model_time, stats::median(surface(model)),
            stats::quantile(surface(model), 0.025),
            stats::quantile(surface(model), 0.975),
            100 * mean(surface(model) == 0)))
cat(sprintf("redrawn walk: predict() %.1f s; age at 0 cm median %.0f, 95%% %.0f-%.0f cal BP, at the minimum age in %.1f%% of records\n",
            redraw_time, stats::median(surface(redrawn)),
            stats::quantile(surface(redrawn), 0.025),
            stats::quantile(surface(redrawn), 0.975),
            100 * mean(surface(redrawn) == 0)))
