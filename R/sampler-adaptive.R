# The adaptive sampler of fit_chronology(): one chain of the compiled
# sampler on a checked table of dates, with the curve in memory, and its
# kept records in the units users see. No file is written.

# The settings of the accumulation priors the compiled sampler takes:
# kind 0 is the classic vague prior (the gamma density, shape 0.01 and
# scale 100, of the parameter's reciprocal), kind 1 a gamma density
# (shape, rate) of the parameter in the sampler's units (kyr per m for the
# mean).
adaptive_vague_prior <- c(kind = 0, a = 0.01, b = 100)

# Iterations needed to adapt the proposal scales before records are kept.
adaptive_min_burn_in <- 200L

# The curve as the compiled sampler takes it: first calendar year of its
# annual rows, radiocarbon age and error in kyr.
adaptive_curve <- function(curve) {
  list(first_year = as.double(curve_first_year),
       radiocarbon = curve$c14 / 1000, sd = curve$sd / 1000)
}

# One chain: `table` as chronology_dates() returns it, `curve` as
# chronology_curve() does. `start` is NULL for a dispersed start drawn from
# the dates, or a list of `ages` (cal BP), `accumulation_rate` (yr/cm) and
# `dispersion`. `prior_mean` and `prior_dispersion` are prior settings as
# above. `fix` names parameters held at their starting values ("mean",
# "dispersion"); `stale_target` is for tests of the tests only.
adaptive_sample <- function(table, curve, iterations, burn_in, thinning,
                            start = NULL,
                            prior_mean = adaptive_vague_prior,
                            prior_dispersion = adaptive_vague_prior,
                            age_range = c(0, curve_last_year),
                            fix = character(), stale_target = FALSE,
                            structure = core_structure(table$depth)) {
  n <- nrow(table)
  records <- chronology_records(iterations, burn_in, thinning)
  sections <- structure$sections
  # Each date's curve: the call's (""), a bundled one by key, or none for a
  # calendar date; the ages and errors after any reservoir offset.
  key <- if (is.null(table$curve)) rep("", n) else table$curve
  keys <- unique(key[key != "calendar"])
  curves <- lapply(keys, function(k) {
    adaptive_curve(if (k == "") curve else chronology_curve(k))
  })
  index <- match(key, keys) - 1L
  index[key == "calendar"] <- -1L
  if (any(key == "calendar")) {
    age_range[1] <- min(age_range[1], chronology_youngest_age)
  }
  corrected <- chronology_corrected_dates(table)
  dates <- list(y = as.double(corrected$age) / 1000,
                e = as.double(corrected$error) / 1000,
                prior1 = as.double(table$prior1),
                prior2 = as.double(table$prior2),
                curve = as.integer(index),
                node = as.integer(structure$node_of - 1L))
  core <- list(node_depth = as.double(structure$node_depth) / 100,
               section = as.integer(structure$section - 1L),
               gap_max = as.double(structure$gap_max) / 1000,
               sections = as.integer(sections))
  per_section <- function(prior) {
    prior <- as.double(prior)
    if (length(prior) == 3L) rep(prior, sections) else prior
  }
  settings <- list(iterations = as.integer(iterations),
                   burn_in = as.integer(burn_in),
                   thinning = as.integer(thinning),
                   records = as.integer(records),
                   age_range = as.double(age_range) / 1000,
                   prior_mean = per_section(prior_mean),
                   prior_dispersion = per_section(prior_dispersion),
                   fix_mean = "mean" %in% fix,
                   fix_dispersion = "dispersion" %in% fix,
                   stale_target = isTRUE(stale_target))
  if (!is.null(start)) {
    start <- list(ages = as.double(start$ages) / 1000,
                  mean = rep_len(as.double(start$accumulation_rate) / 10, sections),
                  dispersion = rep_len(as.double(start$dispersion), sections))
  }
  run <- .Call("sl_adaptive_chronology", dates, curves, core, settings, start)
  ids <- table$id
  named <- function(x, scale = 1) {
    if (scale != 1) x <- x * scale
    colnames(x) <- ids
    x
  }
  node_ages <- run$ages * 1000
  parameter <- function(x) if (sections == 1L) as.vector(x) else x
  list(ages = named(node_ages[, structure$node_of, drop = FALSE]),
       node_ages = if (!identical(structure$node_of, seq_len(n))) node_ages,
       outlier1 = named(run$outlier1),
       shift1 = named(run$shift1, 1000), outlier2 = named(run$outlier2),
       shift2 = named(run$shift2, 1000),
       accumulation_mean = parameter(run$mean),
       accumulation_rate = parameter(run$mean * 10),
       dispersion = parameter(run$dispersion),
       log_density = run$log_density,
       acceptance = run$acceptance)
}

# The chain of dated depths of a core: one node per depth of dates (dates
# at one depth share it), two nodes at each hiatus depth (the ages just
# above and just below its gap) and one at each boundary depth that has no
# date; the accumulation sections change at every hiatus and boundary.
# `node_of` maps each date to its node, `section` each interval between
# nodes to its section (NA for the gap of a hiatus), `gap_max` the largest
# gap (years) of a gap interval; `kind` names the nodes ("date", "hiatus
# top", "hiatus bottom", "boundary"). Depths in cm; checked by
# core_features() before.
core_structure <- function(depths, hiatus = NULL, hiatus_max = numeric(),
                           boundary = NULL) {
  dated <- sort(unique(as.double(depths)))
  hiatus <- as.double(hiatus)
  boundary <- as.double(boundary)
  extra <- setdiff(boundary, dated)
  node_depth <- c(dated, hiatus, hiatus, extra)
  kind <- c(rep("date", length(dated)), rep("hiatus top", length(hiatus)),
            rep("hiatus bottom", length(hiatus)),
            rep("boundary", length(extra)))
  rank <- match(kind, c("date", "hiatus top", "hiatus bottom", "boundary"))
  o <- order(node_depth, rank)
  node_depth <- node_depth[o]
  kind <- kind[o]
  k <- length(node_depth)
  section <- integer(k - 1L)
  gap_max <- numeric(k - 1L)
  current <- 1L
  for (j in seq_len(k - 1L)) {
    if (kind[j] == "hiatus top") {
      section[j] <- NA_integer_
      gap_max[j] <- hiatus_max[match(node_depth[j], hiatus)]
      current <- current + 1L
      next
    }
    # A new section starts at a boundary depth.
    if (j > 1L && node_depth[j] %in% boundary) current <- current + 1L
    section[j] <- current
  }
  list(node_depth = node_depth, kind = kind,
       node_of = match(as.double(depths), node_depth),
       section = section, gap_max = gap_max, sections = current)
}
