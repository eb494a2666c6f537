# Size: time and memory of fit_chronology() at its default settings (one
# process, the default sequential plan) and of predict(), for simulated
# cores of 100, 500 and 2000 dates 1 cm apart at 10 yr/cm (so that the
# oldest ages, some 20000 cal BP, stay within the curve); the size of each
# fit; predict() (coring year 2020) at 100 000 depths against the size of
# what it returns;
# and 1000 small fits in a row in one session, their memory and open
# files before and after.
#
#   Rscript bench/size.R [--sizes 100,500,2000] [--fits 1000] [--lib LIB]
#                        [--cases sizes,wide,many] [--iterations N]
#
# The fits run at iterations = "auto" (the default: until the chains pass
# the checks, or the time limit of 600 s) unless --iterations N fixes the
# run at N iterations per chain; the table says how each fit stopped.
#
# Every case runs in a fresh Rscript process of its own, one at a time, so
# that its peak resident memory (VmHWM of /proc/self/status) is its own;
# R's own peak (the "max used" of gc() after gc(reset = TRUE)) is taken
# around each step. The fit is saved and read back by the prediction
# process, whose peak is given above the memory it held with the fit
# loaded. Without --lib this checkout is installed into a private library.
# Linux only (/proc).

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default = NULL) {
  at <- match(paste0("--", name), args)
  if (is.na(at)) default else args[[at + 1L]]
}
sizes <- as.integer(strsplit(option("sizes", "100,500,2000"), ",")[[1]])
fits <- as.integer(option("fits", "1000"))
cases <- strsplit(option("cases", "sizes,wide,many"), ",")[[1]]
iterations <- option("iterations", "auto")
if (iterations != "auto") iterations <- as.integer(iterations)
lib <- option("lib")
if (is.null(lib)) {
  lib <- file.path(tempdir(), "size-lib")
  dir.create(lib, showWarnings = FALSE)
  Sys.setenv(MAKEFLAGS = "-j2")
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "INSTALL", "--preclean", paste0("--library=", lib), "."),
                    stdout = FALSE, stderr = FALSE)
  if (status != 0) stop("installing this checkout failed")
}
work <- file.path(tempdir(), "size-work")
dir.create(work, showWarnings = FALSE)

# Runs `fun(...)` in a fresh Rscript process and returns its value.
in_child <- function(fun, ...) {
  job <- tempfile("job-", tmpdir = work, fileext = ".rds")
  out <- tempfile("out-", tmpdir = work, fileext = ".rds")
  saveRDS(list(fun = fun, args = list(...), lib = lib, out = out), job)
  script <- tempfile("job-", tmpdir = work, fileext = ".R")
  writeLines(c(sprintf("job <- readRDS(%s)", deparse(job)),
               ".libPaths(c(job$lib, .libPaths()))",
               "suppressPackageStartupMessages(library(sedalith))",
               "saveRDS(do.call(job$fun, job$args), job$out)"), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script))
  if (status != 0 || !file.exists(out)) stop("a benchmark process failed")
  readRDS(out)
}

# --- measures, in the child -------------------------------------------------
# These are defined here and sent with each job.
measures <- list(
  # Peak and current resident memory of this process, MB.
  status_mb = function() {
    lines <- readLines("/proc/self/status")
    kb <- function(key) {
      as.numeric(sub("^[^0-9]*([0-9]+) kB$", "\\1", grep(key, lines, value = TRUE)))
    }
    c(peak = kb("^VmHWM:") / 1024, now = kb("^VmRSS:") / 1024)
  },
  # Seconds, R's peak memory above what it held before (MB) and the value.
  step = function(expr) {
    gc(reset = TRUE)
    before <- sum(gc()[, 2])
    seconds <- system.time(value <- expr)[["elapsed"]]
    peak <- sum(gc()[, 6]) - before
    list(value = value, seconds = seconds, r_peak = peak)
  },
  open_files = function() length(list.files("/proc/self/fd"))
)

fit_case <- function(n, measures, path, iterations) {
  options(sedalith.check = FALSE)
  core <- simulate_core(n, depth = seq_len(n), accumulation_rate = 10, seed = n)
  start <- measures$status_mb()
  fit <- measures$step(fit_chronology(core, seed = 1, iterations = iterations))
  memory <- measures$status_mb()
  saveRDS(fit$value, path, compress = FALSE)
  list(n = n, oldest = max(core$true_age), seconds = fit$seconds,
       r_peak = fit$r_peak, start = start[["now"]], peak = memory[["peak"]],
       size = as.numeric(utils::object.size(fit$value)) / 2^20,
       records = nrow(fit$value$ages),
       stopped = if (is.null(fit$value$settings$stopped)) "fixed run" else
         sprintf("%s, %d blocks", fit$value$settings$stopped, fit$value$settings$blocks))
}

predict_case <- function(path, measures, depths = NULL) {
  fit <- readRDS(path)
  loaded <- measures$status_mb()[["now"]]
  p <- measures$step(predict(fit, depths = depths, coring_year = 2020,
                             seed = 1))
  list(seconds = p$seconds, r_peak = p$r_peak, loaded = loaded,
       peak = measures$status_mb()[["peak"]], depths = ncol(p$value$ages),
       records = nrow(p$value$ages),
       returned = as.numeric(utils::object.size(p$value$ages) +
                               utils::object.size(p$value$summary)) / 2^20)
}

many_fits_case <- function(count, sampler, measures) {
  options(sedalith.check = FALSE)
  core <- simulate_core(5, seed = 1)
  one <- function(i) {
    fit_chronology(core, iterations = 500, burn_in = 200, thinning = 5,
                   seed = i, sampler = sampler,
                   chains = if (sampler == "classic") 1 else 4)
  }
  invisible(one(0))
  state <- function() {
    gc()
    c(r_used = sum(gc()[, 2]), resident = measures$status_mb()[["now"]],
      open_files = measures$open_files(),
      temp_files = length(list.files(tempdir(), recursive = TRUE,
                                     all.files = TRUE)))
  }
  before <- state()
  # The resident memory along the way: the process's heap grows to a
  # steady size over the first fits, and then must stay there.
  checkpoints <- unique(pmin(count, c(100L, 250L, 500L, count)))
  resident <- numeric()
  seconds <- 0
  done <- 0L
  for (k in checkpoints) {
    seconds <- seconds + system.time(
      for (i in seq_len(k - done) + done) fit <- one(i))[["elapsed"]]
    done <- k
    resident[as.character(k)] <- measures$status_mb()[["now"]]
  }
  rm(fit)
  after <- state()
  list(sampler = sampler, count = count, ms_per_fit = 1000 * seconds / count,
       before = before, after = after, resident = resident)
}

# --- the cases ----------------------------------------------------------------
rows <- list()
if (!"sizes" %in% cases) sizes <- integer()
for (n in sizes) {
  path <- file.path(work, sprintf("fit-%d.rds", n))
  cat(sprintf("fit, %d dates ...\n", n))
  fit <- in_child(fit_case, n, measures, path, iterations)
  cat(sprintf("predict, %d dates ...\n", n))
  prediction <- in_child(predict_case, path, measures)
  rows[[length(rows) + 1L]] <- list(fit = fit, predict = prediction)
  unlink(path)
}

# predict() at 100 000 depths from 1000 records: a 100-date core, four
# chains of 250 kept iterations.
wide <- NULL
if ("wide" %in% cases) {
cat("predict at 100 000 depths ...\n")
wide_path <- file.path(work, "fit-wide.rds")
invisible(in_child(function(path) {
  options(sedalith.check = FALSE)
  core <- simulate_core(100, depth = seq_len(100), accumulation_rate = 10,
                        seed = 100)
  saveRDS(fit_chronology(core, seed = 1, iterations = 3255), path,
          compress = FALSE)
  TRUE
}, wide_path))
wide <- in_child(predict_case, wide_path, measures,
                 depths = seq(1, 100, length.out = 100000))
unlink(wide_path)
}

many <- list()
if ("many" %in% cases) {
  cat(sprintf("%d small fits in a row ...\n", fits))
  many <- lapply(c("adaptive", "classic"), function(sampler) {
    in_child(many_fits_case, fits, sampler, measures)
  })
}

# --- report -----------------------------------------------------------------
if (length(rows)) {
cat(sprintf("\nfit_chronology() at the default settings%s, then predict() at its default depths (coring year 2020)\n\n", if (identical(iterations, "auto")) "" else sprintf(" but %d iterations per chain", iterations)))
cat("| dates | oldest true age (cal BP) | run | records | fit (s) | fit: R peak (MB) | fit: process peak (MB) | fit object (MB) | predict (s) | predict: R peak (MB) | predict: process peak above the loaded fit (MB) | depths |\n")
cat("|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n")
for (r in rows) {
  cat(sprintf("| %d | %.0f | %s | %d | %.1f | %.0f | %.0f | %.0f | %.1f | %.0f | %.0f | %d |\n",
              r$fit$n, r$fit$oldest, r$fit$stopped, r$fit$records, r$fit$seconds, r$fit$r_peak,
              r$fit$peak, r$fit$size, r$predict$seconds, r$predict$r_peak,
              r$predict$peak - r$predict$loaded, r$predict$depths))
}
if (length(rows) > 1L) {
  cat("\nGrowth between consecutive sizes (exponent b of time or memory ~ n^b):\n\n")
  for (i in seq_along(rows)[-1]) {
    a <- rows[[i - 1L]]
    b <- rows[[i]]
    k <- log(b$fit$n / a$fit$n)
    cat(sprintf("- %d to %d dates: fit time %.2f, fit R peak %.2f, fit object %.2f, predict time %.2f\n",
                a$fit$n, b$fit$n, log(b$fit$seconds / a$fit$seconds) / k,
                log(b$fit$r_peak / a$fit$r_peak) / k,
                log(b$fit$size / a$fit$size) / k,
                log(b$predict$seconds / a$predict$seconds) / k))
  }
}
}
if (!is.null(wide)) {
cat(sprintf(paste0("\npredict() at %d depths from %d records: %.1f s; returns %.0f MB; ",
                   "R peak %.0f MB (%.2f times what it returns); process peak ",
                   "%.0f MB above the loaded fit (%.2f times)\n"),
            wide$depths, wide$records, wide$seconds, wide$returned, wide$r_peak,
            wide$r_peak / wide$returned, wide$peak - wide$loaded,
            (wide$peak - wide$loaded) / wide$returned))
}
if (length(many)) {
cat("\nSmall fits in a row (5 dates, 500 iterations), after one fit to warm up:\n\n")
cat(sprintf("| sampler | fits | ms per fit | R memory used (MB) before, after | resident (MB) before; after %s fits | open files before, after | files in the temporary folder before, after |\n",
            paste(names(many[[1]]$resident), collapse = ", ")))
cat("|---|---:|---:|---|---|---|---|\n")
for (m in many) {
  cat(sprintf("| %s | %d | %.1f | %.1f, %.1f | %.0f; %s | %d, %d | %d, %d |\n",
              m$sampler, m$count, m$ms_per_fit, m$before[["r_used"]],
              m$after[["r_used"]], m$before[["resident"]],
              paste(sprintf("%.0f", m$resident), collapse = ", "),
              m$before[["open_files"]], m$after[["open_files"]],
              m$before[["temp_files"]], m$after[["temp_files"]]))
}
}
