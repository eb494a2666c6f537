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
# annual rows, radiocarbon age and error in kyr; and for a curve read
# within the year (curve_young_points()), the calendar ages, radiocarbon
# ages and errors of its points younger than 0 BP, in kyr.
adaptive_curve <- function(curve) {
  out <- list(first_year = as.double(curve$first_year),
              radiocarbon = years_to_kyr(curve$c14), sd = years_to_kyr(curve$sd))
  young <- curve_young_points(curve)
  if (!is.null(young)) {
    out$young_age <- years_to_kyr(as.double(young$cal))
    out$young_radiocarbon <- years_to_kyr(as.double(young$c14))
    out$young_sd <- years_to_kyr(as.double(young$sd))
  }
  out
}

# The sampler's calendar range and the rows of the curves it reads. The
# bundled curves run from -5 (post-bomb: -69) to 55000 cal BP, but a core
# whose dates all lie well inside 0 to 26000 cal BP runs on the rows -5 to
# 26000 BP and the range 0 to 26000 cal BP, as it always has, so that its
# fit is the same for a given seed: the range reaches 55000 cal BP only
# when the likelihood of some date (outlier kinds included) comes within
# exp(-30) of its peak beyond 26000 cal BP, and down to -75 cal BP (the
# present) only for a calendar date or a curve that reaches before 1950
# (a post-bomb curve). Beyond these, the range covers every date's
# likelihood where it lies within exp(-30) of its peak, so that no date is
# cut: down to the youngest row of that part of a user's curve reaching
# into the future (calendar dates stop at the present), and up to the
# oldest row of a user's curve or the oldest calendar date, with the
# margin of its outlier kinds (about 80 of its errors).
adaptive_span <- function(key, curves, age, error, prior1, prior2) {
  # `curves` holds the curve of each date's key, in the order of
  # unique(key[key != "calendar"]).
  on <- curves[match(key, unique(key[key != "calendar"]))]
  calendar <- key == "calendar"
  lower <- if (any(calendar) ||
               any(vapply(curves, curve_reaches_present, logical(1)))) {
    curve_youngest_year
  } else 0
  long <- FALSE
  youngest <- Inf
  oldest <- -Inf
  for (i in seq_along(key)) {
    if (calendar[i]) {
      # Annual steps, or at most 160001 steps for an error of many
      # thousands of years.
      from <- floor(age[i] - 80 * error[i])
      to <- ceiling(age[i] + 80 * error[i])
      years <- if (to - from <= 160000) seq(from, to) else
        seq(from, to, length.out = 160001L)
      mean <- years
      sd <- 0
    } else {
      curve <- on[[i]]
      years <- curve_years(curve)
      mean <- curve$c14
      sd <- curve$sd
    }
    # Rows a range of the fit would otherwise leave out.
    young <- !calendar[i] && min(years) < curve_youngest_year
    old <- max(years) > curve_whole_last_year
    if (!young && !old && (long || max(years) <= curve_last_year)) next
    window <- NULL
    if (!long && max(years) > curve_last_year) {
      # Beyond 26000 cal BP, ten standard deviations of the widest outlier
      # kind from the curve leave the likelihood far below exp(-30) of the
      # peak of a date that lies on its curve (as every date checked does).
      beyond <- years > curve_last_year
      wide <- sqrt(sd^2 + 103 * error[i]^2)
      near <- min(abs(age[i] - mean[beyond]) / rep_len(wide, length(years))[beyond]) <= 10
      if (near) {
        window <- adaptive_window(age[i], error[i], prior1[i], prior2[i], mean, sd)
        long <- any(years[window] > curve_last_year)
      }
    }
    if (young || old) {
      if (is.null(window)) {
        window <- adaptive_window(age[i], error[i], prior1[i], prior2[i], mean, sd)
      }
      youngest <- min(youngest, years[window])
      oldest <- max(oldest, years[window])
    }
  }
  upper <- if (long) curve_whole_last_year else curve_last_year
  if (oldest > upper) upper <- oldest + 1
  if (youngest < lower) lower <- youngest - 1
  c(lower, upper)
}

# The rows where a date's likelihood (its four outlier kinds summed, as
# the sampler scores it) lies within exp(-30) of its peak.
adaptive_window <- function(y, e, prior1, prior2, mean, sd) {
  weight <- c((1 - prior1) * (1 - prior2), prior1 * (1 - prior2),
              (1 - prior1) * prior2, prior1 * prior2)
  extra <- c(0, 2, 100, 102) * e^2
  parts <- vapply(1:4, function(k) {
    log(weight[k]) + stats::dnorm(y, mean, sqrt(sd^2 + e^2 + extra[k]), log = TRUE)
  }, numeric(length(mean)))
  if (!is.matrix(parts)) parts <- matrix(parts, nrow = 1L)
  top <- pmax(parts[, 1], parts[, 2], parts[, 3], parts[, 4])
  total <- top + log(rowSums(exp(parts - top)))
  total >= max(total) - 30
}

# One chain: `table` as chronology_dates() returns it, `curve` as
# curve_resolve() does, `curves` the user's curves that the table's
# `curve` column may name. `start` is NULL for a dispersed start drawn from
# the dates, or a list of `ages` (cal BP), `accumulation_rate` (yr/cm) and
# `dispersion`. `prior_mean` and `prior_dispersion` are prior settings as
# above. `fix` names parameters held at their starting values ("mean",
# "dispersion"); `stale_target` is for tests of the tests only.
# `accumulation_model` names the law of the age differences
# (chronology_accumulation_models). The
# calendar range is adaptive_span()'s unless `age_range` is given.
# `report`, a function or NULL, is called with the iterations done every
# `every` iterations and after the last (R's random numbers must be left
# as they were: see keep_random_numbers()). The result's `state` is where
# the chain ended, R's generator included; given as `resume` to a later
# call with more `iterations` (and the same table and settings, the
# thinning aside), the chain goes on from it, giving the records one run
# over all the iterations gives, and `start` is not used.
adaptive_sample <- function(table, curve, iterations, burn_in, thinning,
                            start = NULL, resume = NULL,
                            prior_mean = adaptive_vague_prior,
                            prior_dispersion = adaptive_vague_prior,
                            accumulation_model = "tweedie",
                            age_range = NULL,
                            fix = character(), stale_target = FALSE,
                            structure = core_structure(table$depth),
                            curves = list(), report = NULL, every = 1L) {
  n <- nrow(table)
  from <- if (is.null(resume)) 0L else as.integer(resume$iteration)
  records <- length(adaptive_record_iterations(from, iterations, burn_in,
                                               thinning))
  sections <- structure$sections
  # Each date's curve: the call's (""), a bundled one by key, a user's by
  # name, or none for a calendar date; the ages and errors after any
  # reservoir offset.
  if (is.null(curve$first_year)) curve$first_year <- curve_first_year
  key <- if (is.null(table$curve)) rep("", n) else table$curve
  keys <- unique(key[key != "calendar"])
  whole <- lapply(keys, curve_of_key, curve = curve, curves = curves)
  corrected <- chronology_corrected_dates(table)
  span <- adaptive_span(key, whole, corrected$age, corrected$error,
                        table$prior1, table$prior2)
  if (is.null(age_range)) {
    age_range <- span
  } else if (any(key == "calendar")) {
    age_range[1] <- min(age_range[1], curve_youngest_year)
  }
  # The rows of the span: a user's curve reaching beyond the present loses
  # the rows younger than it (a curve may start a million years in the
  # future).
  curves <- lapply(whole, function(on) {
    first <- if (on$first_year < curve_youngest_year) floor(span[1]) else -Inf
    adaptive_curve(curve_window(on, span[2], first))
  })
  index <- match(key, keys) - 1L
  index[key == "calendar"] <- -1L
  dates <- list(y = years_to_kyr(as.double(corrected$age)),
                e = years_to_kyr(as.double(corrected$error)),
                prior1 = as.double(table$prior1),
                prior2 = as.double(table$prior2),
                curve = as.integer(index),
                node = as.integer(structure$node_of - 1L))
  core <- list(node_depth = cm_to_m(as.double(structure$node_depth)),
               section = as.integer(structure$section - 1L),
               gap_max = years_to_kyr(as.double(structure$gap_max)),
               sections = as.integer(sections))
  per_section <- function(prior) {
    prior <- as.double(prior)
    if (length(prior) == 3L) rep(prior, sections) else prior
  }
  settings <- list(iterations = as.integer(iterations),
                   burn_in = as.integer(burn_in),
                   thinning = as.integer(thinning),
                   records = as.integer(records),
                   age_range = years_to_kyr(as.double(age_range)),
                   prior_mean = per_section(prior_mean),
                   prior_dispersion = per_section(prior_dispersion),
                   fix_mean = "mean" %in% fix,
                   fix_dispersion = "dispersion" %in% fix,
                   stale_target = isTRUE(stale_target),
                   accumulation_model =
                     chronology_accumulation_models[[accumulation_model]])
  if (!is.null(start)) {
    start <- list(ages = years_to_kyr(as.double(start$ages)),
                  mean = rep_len(yr_cm_to_kyr_m(as.double(start$accumulation_rate)),
                                 sections),
                  dispersion = rep_len(as.double(start$dispersion), sections))
  }
  if (!is.null(resume)) {
    start <- list(state = lapply(resume[setdiff(names(resume), "random_seed")],
                                 as.double))
    assign(".Random.seed", resume$random_seed, envir = globalenv())
  }
  every <- max(1L, min(as.integer(every), as.integer(iterations) - from))
  run <- .Call("sl_adaptive_chronology", dates, curves, core, settings, start,
               report, every)
  state <- c(run$state, list(random_seed = get(".Random.seed", envir = globalenv(),
                                                inherits = FALSE)))
  ids <- table$id
  named <- function(x, unit = identity) {
    x <- unit(x)
    colnames(x) <- ids
    x
  }
  node_ages <- kyr_to_years(run$ages)
  parameter <- function(x) if (sections == 1L) as.vector(x) else x
  list(ages = named(node_ages[, structure$node_of, drop = FALSE]),
       node_ages = if (!identical(structure$node_of, seq_len(n))) node_ages,
       outlier1 = named(run$outlier1),
       shift1 = named(run$shift1, kyr_to_years), outlier2 = named(run$outlier2),
       shift2 = named(run$shift2, kyr_to_years),
       accumulation_mean = parameter(run$mean),
       dispersion = parameter(run$dispersion),
       log_density = run$log_density,
       acceptance = run$acceptance, state = state)
}

# The iterations from `from` to `to` - 1 that a chain keeps: those above
# the burn-in that are multiples of the thinning.
adaptive_record_iterations <- function(from, to, burn_in, thinning) {
  first <- (max(burn_in, from - 1) %/% thinning + 1) * thinning
  if (first > to - 1) return(integer())
  as.integer(seq(first, to - 1, by = thinning))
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
