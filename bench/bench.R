# Benchmark of the three entry points: cost per unit of work, growth with
# the number of dates, and, with --against, the same cases run by another
# installed version side by side, with the speed-up and a byte comparison
# of every output file.
#
#   Rscript bench/bench.R [--against LIB] [--sizes 10,30,100,300]
#                         [--iterations 10=20000,30=6000,100=1500,300=300]
#                         [--repeats 3] [--quick]
#
# The version under test is this checkout, installed into a private
# library. LIB is a library holding another version, for instance the
# plain version at an earlier commit:
#   git worktree add /tmp/sedalith-plain 28da1dd   # the plain version
#   mkdir -p /tmp/plain-lib && R CMD INSTALL --library=/tmp/plain-lib /tmp/sedalith-plain

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default = NULL) {
  at <- match(paste0("--", name), args)
  if (is.na(at)) default else args[[at + 1L]]
}
quick <- "--quick" %in% args
against <- option("against")
sizes <- as.integer(strsplit(option("sizes", if (quick) "10,30" else "10,30,100,300"), ",")[[1]])
iteration_spec <- option("iterations", "10=20000,30=6000,100=1500,300=300")
iterations <- local({
  pairs <- strsplit(strsplit(iteration_spec, ",")[[1]], "=")
  stats::setNames(as.integer(vapply(pairs, `[`, "", 2)),
                  vapply(pairs, `[`, "", 1))
})
if (quick) iterations[] <- pmax(10L, iterations %/% 10L)

# --- the version under test ------------------------------------------------
here_lib <- file.path(tempdir(), "bench-lib")
dir.create(here_lib, showWarnings = FALSE)
Sys.setenv(MAKEFLAGS = "-j8")
status <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "INSTALL", "--preclean", paste0("--library=", here_lib), "."),
                  stdout = FALSE, stderr = FALSE)
if (status != 0) stop("installing this checkout failed")
.libPaths(c(here_lib, .libPaths()))
library(sedalith)

work <- file.path(tempdir(), "bench-inputs")
dir.create(work, showWarnings = FALSE)
curve <- curve_file("intcal20")

# --- inputs: cores simulated from the accumulation model -------------------
curve_table <- utils::read.table(curve)
radiocarbon_at <- function(age_kyr) {
  rows <- trunc(1000 * age_kyr + 0.5) + 6
  list(mean = curve_table[[1]][rows], sd = curve_table[[2]][rows])
}

simulate_core <- function(n, seed) {
  set.seed(seed)
  depth_cm <- seq(5, by = 4, length.out = n)
  span <- min(18, 0.06 * n + 1)          # kyr covered by the core
  steps <- stats::rgamma(n, shape = 4, rate = 1)
  age <- 0.2 + cumsum(steps) / sum(steps) * span
  rc <- radiocarbon_at(age)
  error <- round(stats::runif(n, 25, 60))
  c14 <- round(1000 * rc$mean + stats::rnorm(n, 0, sqrt((1000 * rc$sd)^2 + error^2)))
  path <- file.path(work, sprintf("core_%d.txt", n))
  writeLines(c("labID age error depth thickness prior1 prior2",
               sprintf("B-%04d %d %d %g 1 0.05 0.001", seq_len(n), c14, error, depth_cm)),
             path)
  list(n = n, path = path, depth_cm = depth_cm)
}
cores <- lapply(sizes, function(n) simulate_core(n, 100 + n))
names(cores) <- sizes

# Sample files for predict come from this version's sampler, so that both
# versions predict from the same records.
predict_cases <- lapply(cores[as.character(intersect(sizes, c(10, 30)))], function(core) {
  samples <- file.path(work, sprintf("samples_%d.txt", core$n))
  set.seed(7)
  run_sedalith(curve, core$path, samples, core$n, if (quick) 2200 else 20200,
               199, 1e6, 10, quiet = TRUE)
  records <- length(readLines(samples))
  grid <- function(per_interval) {
    d <- core$depth_cm
    inner <- unlist(lapply(seq_len(length(d) - 1), function(k) {
      seq(d[k], d[k + 1], length.out = per_interval + 2)[-c(1, per_interval + 2)]
    }))
    sort(c(0, d, inner, max(d) + 20))
  }
  lapply(c(sparse = 2, dense = 200), function(per) {
    depths <- file.path(work, sprintf("depths_%d_%d.txt", core$n, per))
    x <- grid(per)
    writeLines(format(x, digits = 10, trim = TRUE), depths)
    list(n = core$n, core = core$path, samples = samples, records = records,
         depths = depths, m = length(x), per_interval = per)
  })
})

calibrate_dets <- file.path(work, "calibrate_dets.txt")
calibrate_n <- if (quick) 3 else 10
writeLines(c("labID age error depth thickness prior1 prior2",
             sprintf("C-%d %d %d %d 1 0.05 0.001", seq_len(calibrate_n),
                     round(seq(450, 20450, length.out = calibrate_n)),
                     round(seq(30, 120, length.out = calibrate_n)),
                     10 * seq_len(calibrate_n))), calibrate_dets)

cases <- c(
  lapply(cores, function(core) list(kind = "sedalith", n = core$n, core = core$path,
                                    iterations = unname(iterations[as.character(core$n)]))),
  list(list(kind = "calibrate", n = calibrate_n, dets = calibrate_dets)),
  unlist(lapply(predict_cases, function(x) unname(lapply(x, function(p) c(kind = "predict", p)))),
         recursive = FALSE)
)

# --- the versions, each in its own R session ------------------------------
# Every case runs `repeats` times at its full size and at a baseline size
# that does the same fixed work (reading the inputs, writing the outputs'
# frame): the cost per unit is the difference over the units, the fastest
# of the repeats. With --against, the two versions take turns run by run,
# so that a busy machine slows both alike.
repeats <- as.integer(option("repeats", if (quick) "1" else "5"))

start_session <- function(lib) {
  session <- callr::r_session$new(wait = TRUE)
  session$run(function(lib) {
    .libPaths(c(lib, .libPaths()))
    library(sedalith)
    invisible()
  }, list(lib = lib))
  session
}

run_case <- function(session, case, size, file) {
  session$run(function(case, size, file, curve) {
    set.seed(42)
    time <- system.time(switch(case$kind,
      sedalith = run_sedalith(curve, case$core, file, case$n, size,
                              -1, 1e6, 10, quiet = TRUE),
      calibrate = run_calibrate(curve, case$dets, file, size, quiet = TRUE),
      predict = run_predict(case$samples, case$core, file, case$n, case$depths,
                            case$m, size, 0, paste0(file, ".outliers"),
                            quiet = TRUE)))[["elapsed"]]
    list(time = time, md5 = unname(tools::md5sum(file)),
         generator = paste(get(".Random.seed", globalenv()), collapse = ","))
  }, list(case = case, size = size, file = file, curve = curve))
}

versions <- list(this = start_session(here_lib))
if (!is.null(against)) versions$other <- start_session(against)

results <- lapply(names(versions), function(v) list())
names(results) <- names(versions)
for (i in seq_along(cases)) {
  case <- cases[[i]]
  units <- switch(case$kind, sedalith = case$iterations, calibrate = case$n,
                  predict = case$records)
  baseline <- switch(case$kind, sedalith = 0, calibrate = 0, predict = 1)
  runs <- lapply(versions, function(s) list(full = list(), base = list()))
  for (r in seq_len(repeats)) {
    for (v in names(versions)) {
      file <- file.path(work, sprintf("%s_%s_%d", v, case$kind, i))
      runs[[v]]$full[[r]] <- run_case(versions[[v]], case, units, file)
      runs[[v]]$base[[r]] <- run_case(versions[[v]], case, baseline, file)
    }
  }
  for (v in names(versions)) {
    seconds <- min(vapply(runs[[v]]$full, `[[`, 0, "time"))
    fixed <- min(vapply(runs[[v]]$base, `[[`, 0, "time"))
    results[[v]][[i]] <- data.frame(
      case = i, kind = case$kind, n = case$n,
      design = if (is.null(case$per_interval)) NA else case$per_interval,
      units = units, seconds = seconds, fixed_seconds = fixed,
      per_unit_ms = 1000 * max(seconds - fixed, 1e-6) / (units - baseline),
      md5 = runs[[v]]$full[[1]]$md5, generator = runs[[v]]$full[[1]]$generator)
  }
}
for (s in versions) s$close()
results <- lapply(results, function(x) do.call(rbind, x))

here <- results$this
unit_names <- c(sedalith = "iteration", calibrate = "determination", predict = "record")
here$unit <- unit_names[here$kind]

cat("\nThis version:\n")
print(here[, c("kind", "n", "design", "units", "unit", "seconds", "fixed_seconds", "per_unit_ms")],
      row.names = FALSE)

growth <- function(results) {
  s <- results[results$kind == "sedalith" & results$n >= 30, ]
  if (nrow(s) < 2) return(NA_real_)
  unname(stats::coef(stats::lm(log(per_unit_ms) ~ log(n), data = s))[2])
}
cat(sprintf("\nsedalith cost per iteration grows as n^%.2f (fitted for n >= 30)\n", growth(here)))

if (!is.null(against)) {
  other <- results$other
  cat("\nOther version (", against, "):\n", sep = "")
  print(other[, c("kind", "n", "design", "units", "seconds", "fixed_seconds", "per_unit_ms")],
        row.names = FALSE)
  cat(sprintf("sedalith cost per iteration grows as n^%.2f (fitted for n >= 30)\n", growth(other)))
  side <- data.frame(kind = here$kind, n = here$n, design = here$design,
                     this_ms = here$per_unit_ms, other_ms = other$per_unit_ms,
                     speedup = other$per_unit_ms / here$per_unit_ms,
                     same_output = here$md5 == other$md5,
                     same_generator = here$generator == other$generator)
  cat("\nSide by side (ms per unit):\n")
  print(side, row.names = FALSE, digits = 3)
  if (!all(side$same_output & side$same_generator)) {
    cat("\nOUTPUTS DIFFER between the two versions\n")
    quit(status = 1)
  }
  cat("\nEvery output file and generator state is identical between the two versions.\n")
}
