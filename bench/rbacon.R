# rbacon on a core, for the benchmarks that compare with it (bench/mixing.R,
# bench/families.R): source() this file. rbacon is a peer for comparison
# only, installed in a library of its own, never a dependency.
#
# `core` is a list of `dates` (id, age, error, depth) and `between`, the
# undated depths whose ages are wanted; `suggest = TRUE` lets rbacon take
# its own suggestion of acc.mean. Returns the seconds of fit + ages (and
# of the fit alone), the CPU time, the draws of the ages at the dated
# depths (`dated`, one one-column matrix per depth) and at `between`, the
# mean rate over the dated range (`rate`) and its settings in words.
#
# rbacon runs at its defaults, in a folder of its own that is removed
# after the run; quiet and without questions. Its accumulation rate here
# is the mean over the dated range, (age of the deepest date - age of the
# first) / their distance, the length-weighted mean of its section rates.
run_bacon <- function(core, seed, suggest = FALSE) {
  folder <- tempfile("bacon-")
  dir.create(file.path(folder, "core"), recursive = TRUE)
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  home <- setwd(folder)
  on.exit(setwd(home), add = TRUE)
  utils::write.csv(data.frame(labID = core$dates$id, age = core$dates$age,
                              error = core$dates$error,
                              depth = core$dates$depth, cc = 1),
                   file.path(folder, "core", "core.csv"),
                   row.names = FALSE, quote = FALSE)
  depths <- c(unique(core$dates$depth), core$between)
  grDevices::pdf(NULL)
  on.exit(grDevices::graphics.off(), add = TRUE)
  start <- proc.time()
  utils::capture.output(info <- suppressMessages(suppressWarnings(
    rbacon::Bacon("core", coredir = folder, seed = seed, ask = FALSE,
                  suggest = suggest, accept.suggestions = suggest,
                  plot.pdf = FALSE, verbose = FALSE, save.info = FALSE,
                  remember = FALSE))))
  fitted <- proc.time()
  ages <- vapply(depths, function(d) rbacon::Bacon.Age.d(d, set = info),
                 double(nrow(info$output)))
  end <- proc.time()
  n <- length(unique(core$dates$depth))
  top <- ages[, 1]
  bottom <- ages[, n]
  list(seconds = (end - start)[["elapsed"]],
       cpu = sum((end - start)[c("user.self", "sys.self")]),
       fit_seconds = (fitted - start)[["elapsed"]],
       dated = lapply(seq_len(n), function(j) matrix(ages[, j])),
       between = lapply(n + seq_along(core$between), function(j) matrix(ages[, j])),
       rate = matrix((bottom - top) / (max(core$dates$depth) - min(core$dates$depth))),
       settings = sprintf("thick %g, %d sections, acc.mean %g", info$thick,
                          info$K, info$acc.mean))
}

