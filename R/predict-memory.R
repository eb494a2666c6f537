# Prediction from a fit's records in memory. predict() once wrote the
# records, dates and depths to files, ran the file routine and read its
# output back; these give the same numbers, bit for bit, with no file and
# no text: the values are rounded as the files held them.

# Depths as names and as the depth files held them: as.character() under
# R's default settings, so that options(scipen), options(OutDec) and
# LC_NUMERIC change nothing.
prediction_depth_text <- function(depths) number_text(depths)

# Depths given as text (cm) in metres, read as predict reads a depths file.
prediction_read_depths <- function(text) {
  .Call("sl_parse_depths", charToRaw(paste(text, collapse = " ")),
        length(text), PACKAGE = "sedalith")
}

# Values (a double vector or matrix) as the sample file holds them ("%f")
# and predict reads them.
prediction_sample_values <- function(x) {
  if (!is.double(x)) storage.mode(x) <- "double"
  .Call("sl_sample_file_values", x, PACKAGE = "sedalith")
}

# The ages of every record at every design depth, a records x depths
# matrix, simulated in memory as predict simulates the same records:
# `ages` (records x dated depths, kyr BP), `mean` (kyr/m) and `dispersion`
# per record, `dated` and `design` depths (m) and `minimum_age` (kyr BP).
# With `fixed`, each age is what the prediction file holds and scan() reads
# back; every age is then multiplied by `scale`. An age beyond the reach
# of the walk below the deepest date, marked -999, is given as `beyond`.
# `report`, a function or NULL, is called with the number of records
# simulated every `every` records and after the last. With `model`, the
# curves are drawn as the default sampler's model has them (see
# prediction_model_law(): 1 its Tweedie model, 2 its gamma process), not
# as predict draws them (0).
prediction_simulate <- function(ages, mean, dispersion, dated, design,
                                minimum_age, fixed = FALSE, scale = 1,
                                beyond = -999, progress = FALSE,
                                sections = integer(), report = NULL,
                                every = 1L, model = 0L) {
  if (!is.double(ages)) storage.mode(ages) <- "double"
  .Call("sl_predict_ages", ages, as.double(mean), as.double(dispersion),
        as.double(dated), as.double(design), as.double(minimum_age),
        as.logical(fixed), as.double(scale), as.double(beyond),
        as.logical(progress), as.integer(sections), report,
        as.integer(every), as.integer(model), PACKAGE = "sedalith")
}

# Whether a fit's curves are drawn by the model's law: for fits of the
# default sampler, the bridges between dated depths have a flat expected
# rate (predict's shares of the age ignore the lengths of the segments
# between events, which makes its rates peak next to every dated depth),
# and the walk above the first date is drawn from its law given the
# minimum age, where predict redraws it until it keeps to the minimum age
# (up to 501 walks a record). Under the gamma-process model the curves are
# that process's, bridged between the dated depths. Fits of the classic
# sampler are simulated as run_predict() simulates them. The code the
# compiled routine takes: 0 as predict, 1 the Tweedie model, 2 the gamma
# process.
prediction_model_law <- function(fit) {
  if (identical(fit$settings$sampler, "classic")) return(0L)
  if (identical(fit_accumulation_model(fit), "gamma")) 2L else 1L
}

# The ages (cal BP) of a fit's records at `design` (m, on the model's
# depth scale: see model_depths()): for a fit of the classic sampler as
# run_predict() gives them from the fit's samples, dates and depths files,
# for one of the default sampler by the model's law (prediction_model_law());
# NA beyond the reach of the walk below the deepest date. Progress is
# reported every `every` records.
prediction_fit_ages <- function(fit, design, minimum_age,
                                every = prediction_block(fit$settings$records)) {
  structure <- fit$structure
  sections <- integer()
  node_ages <- fit_draws(fit, "node_ages")
  if (!is.null(node_ages)) {
    # Hiatuses, boundaries and depths of several dates: the chain of dated
    # depths of the fit, each interval with its section's accumulation (a
    # hiatus's gap, of no depth, takes the section above).
    depths <- structure$node_depth
    ages <- node_ages
    if (structure$sections > 1L) {
      section <- structure$section
      for (j in seq_along(section)) {
        if (is.na(section[j])) section[j] <- if (j > 1L) section[j - 1L] else 1L
      }
      sections <- section - 1L
    }
  } else {
    depths <- fit_model_depths(fit, fit$dates$depth)
    ages <- fit_draws(fit, "ages")
  }
  dated <- prediction_read_depths(prediction_depth_text(depths))
  records <- nrow(ages)
  every <- max(1L, min(as.integer(every), records))
  progress <- run_progressor(ceiling(records / every))
  report <- if (!is.null(progress)) {
    function(done) {
      keep_random_numbers(progress_step(
        progress, sprintf("predict(): %d of %d records", done, records)))
    }
  }
  law <- prediction_model_law(fit)
  # The records as the sample file held them (six decimals), as predict
  # read them; the gamma process, which no file routine draws, takes them
  # as they are (a dispersion below 5e-7 would be rounded to 0).
  as_held <- if (law == 2L) identity else prediction_sample_values
  # A positive accumulation parameter that six decimals would hold as 0 (a
  # dispersion below 5e-7, which chains of a steady core can reach) is
  # taken as it is: predict could not simulate such a record at all.
  parameter_held <- function(x) {
    held <- as_held(x)
    lost <- held == 0 & x > 0
    held[lost] <- x[lost]
    held
  }
  prediction_simulate(as_held(years_to_kyr(ages)),
                      parameter_held(fit_draws(fit, "accumulation_mean")),
                      parameter_held(fit_draws(fit, "dispersion")),
                      dated, design, years_to_kyr(minimum_age), fixed = TRUE,
                      scale = years_per_kyr, beyond = NA, sections = sections,
                      report = report, every = every, model = law)
}

# Records between reports of a prediction's progress: about 50 reports,
# at least 10 records apart.
prediction_block <- function(records) {
  as.integer(max(10L, ceiling(records / 50)))
}

# The share of records with each outlier indicator set, per date, rounded
# to the three decimals of the outlier probability file.
prediction_outlier_shares <- function(indicators) {
  as.numeric(c_sprintf("%.3f", colSums(indicators) / nrow(indicators)))
}

# Per column of `ages`: the median and the quantiles at `probs` (a
# length(probs) x columns matrix) of its values other than NA, as median()
# and quantile() give them.
prediction_column_statistics <- function(ages, probs) {
  if (!is.double(ages)) storage.mode(ages) <- "double"
  stats <- .Call("sl_summarise_ages", ages, as.double(probs),
                 PACKAGE = "sedalith")
  names(stats) <- c("median", "quantiles")
  stats
}
