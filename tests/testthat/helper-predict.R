# Small hand-written inputs for predict, and a plain R transcription of its
# simulation for comparing draws.

# One sample record per element of `ages` (a list of numeric vectors, or a
# matrix with one row per record); the other groups recycle per record.
sample_line <- function(age, outlier1 = 0, shift1 = 0, outlier2 = 0,
                        shift2 = 0, mean = 2, dispersion = 1.5) {
  n <- length(age)
  fields <- c(sprintf("%f", age), sprintf("%d", rep_len(as.integer(outlier1), n)),
              sprintf("%f", rep_len(shift1, n)),
              sprintf("%d", rep_len(as.integer(outlier2), n)),
              sprintf("%f", rep_len(shift2, n)), sprintf("%f", c(mean, dispersion)))
  paste0(paste0(fields, " "), collapse = "")
}

write_lines_file <- function(lines, path = tempfile(fileext = ".txt")) {
  writeLines(lines, path)
  path
}

# Runs predict on the given files; returns the two outputs and the console.
run_predict_case <- function(samples, dets, depths_cm, n, records,
                             minimum_age = -1, seed = 1,
                             m = length(depths_cm)) {
  depths <- write_lines_file(as.character(depths_cm))
  ages <- tempfile()
  outliers <- tempfile()
  withr::local_seed(seed)
  console <- capture_console(run_predict(samples, dets, ages, n, depths, m,
                                         records, minimum_age, outliers))
  list(ages = readLines(ages), outliers = readLines(outliers),
       console = console)
}

# Ages as numbers, one row per line of the prediction file.
prediction_matrix <- function(lines) {
  do.call(rbind, lapply(strsplit(trimws(lines), " "), as.numeric))
}

# --- R transcription of one record's simulation ---------------------------

# Left-to-right double sums (sum() and cumsum() accumulate in long double).
running_sum <- function(x) if (length(x)) Reduce(`+`, x, accumulate = TRUE) else x

interp_first <- function(x, xs, ys) {
  for (i in seq_len(length(xs) - 1L)) {
    if ((xs[i] <= x && x <= xs[i + 1L]) || (xs[i + 1L] <= x && x <= xs[i])) {
      if (x == xs[i]) return(ys[i])
      return(ys[i] + (x - xs[i]) / (xs[i + 1L] - xs[i]) * (ys[i + 1L] - ys[i]))
    }
  }
  -999
}

accumulation_rates_r <- function(mean, dispersion) {
  p <- 1.2
  beta <- 1 / (mean^(p - 1) * (dispersion * (p - 1)))
  list(lambda = mean^(2 - p) / (dispersion * (2 - p)), theta = 1 / beta,
       alpha = (2 - p) / (p - 1))
}

# One record: bridges, walk above, walk below, drawing as predict does.
# `row` is the prediction row carried over from the previous record.
# Returns the new row and the number of upward redraws.
simulate_record_r <- function(age, depth, design, mean, dispersion,
                              minimum_age, row) {
  r <- accumulation_rates_r(mean, dispersion)
  n <- length(depth)
  for (k in seq_len(n - 1L)) {
    top <- depth[k]
    bottom <- depth[k + 1L]
    events <- as.integer(rpois(1, r$lambda * (bottom - top)))
    u <- numeric(0)
    if (events > 0) {
      u <- sort(as.integer(runif(events, top, bottom) * 100000)) / 100000
    }
    g <- rgamma(events + 1L, r$alpha, scale = r$theta)
    total <- Reduce(`+`, g)
    e <- ((age[k + 1L] - age[k]) * g) / total
    xs <- c(top, u, bottom)
    ys <- c(age[k], age[k] + running_sum(e))
    for (j in which(design >= top & design <= bottom)) {
      row[j] <- interp_first(design[j], xs, ys)
    }
  }
  redraws <- 0L
  above <- which(design >= 0 & design <= depth[1])
  if (length(above)) {
    walk_up <- function() {
      steps <- running_sum(rexp(1000, r$lambda))
      rise <- running_sum(rgamma(1000, r$alpha, scale = r$theta))
      xs <- c(depth[1], depth[1] - steps[-1])
      ys <- c(age[1], age[1] - rise[-1])
      vapply(design[above], interp_first, 0, xs = xs, ys = ys)
    }
    a <- walk_up()
    while (any(a < minimum_age)) {
      redraws <- redraws + 1L
      a <- walk_up()
      if (redraws == 500L) {
        a[a < minimum_age] <- minimum_age
      }
    }
    row[above] <- a
  }
  below <- if (length(design)) {
    which(design >= depth[n] & design <= design[length(design)])
  } else integer(0)
  if (length(below)) {
    xs <- depth[n] + c(0, running_sum(rexp(999, r$lambda)))
    ys <- age[n] + c(0, running_sum(rgamma(999, r$alpha, scale = r$theta)))
    row[below] <- vapply(design[below], interp_first, 0, xs = xs, ys = ys)
  }
  list(row = row, redraws = redraws)
}

format_row <- function(row) paste0(sprintf("%f ", row), collapse = "")
