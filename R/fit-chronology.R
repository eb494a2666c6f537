#' Fit a chronology to the radiocarbon dates of a core
#'
#' Fits the age-depth model to all the dates of a sediment core at once:
#' the calendar ages of the dated depths (kept in depth order), a two-kind
#' outlier model per date and a Poisson-gamma model of sediment
#' accumulation, sampled by Markov chain Monte Carlo. The table is checked
#' first; the chains are then run and checked for convergence.
#'
#' Each date may be an outlier of two kinds: kind 1, a moderate shift of
#' its radiocarbon age (for example from reworked material), and kind 2, a
#' large one. Their prior probabilities come from the columns `prior1` and
#' `prior2`, or for tables without them from `outlier_prior` for radiocarbon
#' dates and 0.01 and 0.0005 for calendar dates (a calendar age is no
#' radiocarbon measurement, and is less often wrong). A fit that moves a
#' calendar date's posterior median more than 2 of its errors from its
#' stated age names it in a message.
#'
#' Two samplers of the same model are available:
#' \describe{
#'   \item{`"adaptive"` (the default)}{moves each age by a random walk and by
#'     draws from the date's own calibrated density between its
#'     neighbours, shifts runs of neighbouring ages together, jumps an age
#'     between the readings of conflicting dates (its dates' own ages, or
#'     the ages its neighbours give it when they are the outliers) with
#'     the ages about it following, and moves the
#'     accumulation parameters on the log scale, alone, together along the
#'     direction the data leave free (by steps, and by draws from their
#'     posterior along it given the ages, which reach both of its modes on
#'     long cores), and jointly with the ages. The
#'     outlier indicators and shifts are integrated out of these moves and
#'     drawn exactly for every kept iteration. Proposal scales are tuned
#'     during the burn-in and then frozen, so the kept iterations are a
#'     plain Metropolis-Hastings chain of the model's posterior. Each chain
#'     starts from a different state drawn from the dates. It runs in
#'     memory, with no file.}
#'   \item{`"classic"`}{the original single-site sampler of
#'     [run_sedalith()], on files, which reproduces its runs byte for byte
#'     for a given seed. Its chains often mix slowly (see [diagnose()]);
#'     use it to repeat earlier results.}
#' }
#'
#' The bundled curves cover 0 to 55000 cal BP (the post-bomb zones from
#' about -69 cal BP, 2019 CE), and the calendar dates of a core may run from
#' -75 cal BP (the present) to 1e7 cal BP, beyond the curves. The adaptive sampler reads the part of them
#' that the dates need: a core whose dates all lie well within 0 to 26000
#' cal BP runs on that range, as in earlier versions, so that its fit is
#' the same for a given seed; the range reaches 55000 cal BP only when the
#' likelihood of some date (its outlier kinds included) comes within
#' exp(-30) of its peak beyond 26000 cal BP, and down to -75 cal BP only
#' for a calendar date or a date on a post-bomb curve. Beyond these, it
#' covers every date's likelihood where it lies within exp(-30) of its peak,
#' so that no date is cut: to the youngest such year of a curve of one's
#' own reaching into the future, and to the oldest of such a curve or of a
#' calendar date (with a margin of 80 of its errors); radiocarbon dates
#' keep their curve's range. A date more than 5
#' standard deviations (of the date and the curve combined) from every
#' radiocarbon age of its curve is refused, naming it and the curve's
#' range. The classic sampler reads 0 to 26000 cal BP only, and takes
#' none of the per-date columns.
#'
#' By default (`iterations = "auto"`) the adaptive sampler runs until its
#' chains have converged: every chain first runs 10000 iterations (or
#' `burn_in` + 8000, if more), and while some age or parameter fails the
#' checks of [diagnose()] (R-hat at most 1.01, bulk effective sample size
#' at least 400, at most 5% of consecutive records unchanged) every chain
#' goes on from where it stopped by another block, of as many iterations
#' or a quarter of those run so far, whichever is more, until all pass or
#' the next block would end after `time_limit`. Chains that keep more than
#' twice the records of the first block (and over 1000) drop every other
#' record and double their thinning. Whether to go on depends on the draws
#' alone, so a seed gives the same fit on any machine, unless the time
#' limit stops the run, which the fit's `settings` then say. A core whose
#' chains pass after the first block has the fit of the fixed run of
#' 10000 iterations. A given number of `iterations` runs exactly that
#' many, as in earlier versions. The classic sampler always runs a fixed
#' number (50000 by default).
#'
#' With `check = TRUE` (the default; `options(sedalith.check = FALSE)`
#' turns it off for a session), the fit is checked with [diagnose()] and a
#' warning names every parameter whose R-hat exceeds 1.01, whose bulk
#' effective sample size is below 400 or whose chain repeats more than 5%
#' of its kept values; where the chains hold different readings of the
#' dates (each takes other dates as outliers in most of its records), it
#' names the dates of each reading and its share of the draws; and it says
#' what may help.
#'
#' Progress is reported through the package `progressr` every block of about a fiftieth of a chain's iterations (one
#' step per chain for chains run in other processes through
#' `future::plan()`, and for the classic sampler): with `quiet = FALSE`, or by default in
#' an interactive session (unless `options(progressr.enable = FALSE)`), it
#' is shown as a line with the time elapsed and an estimate of the time
#' left, or by the handlers chosen with [progressr::handlers()]. A script
#' shows none unless asked: with `quiet = FALSE`, within
#' [progressr::with_progress()], or with `progressr::handlers(global =
#' TRUE)`. The draws are the same either way.
#'
#' [as.data.frame()][as.data.frame.sedalith] gives the fit as a table of one
#' row per date (what `summary()` prints), of its accumulation parameters,
#' or of its draws in long form.
#'
#' @param dates A data frame with one row per radiocarbon date and the
#'   columns (names are matched in any case):
#'   \describe{
#'     \item{`id`}{lab code (also `labID`, `lab_id`, `lab_code`, `lab`);}
#'     \item{`age`}{radiocarbon age in years BP (also `c14`); negative
#'       for a post-bomb date; for a date on `"calendar"`, its calendar age
#'       BP (-75 to 1e7);}
#'     \item{`error`}{its one-sigma error in years (also `sd`), positive
#'       and at most 1e6;}
#'     \item{`depth`}{depth in `depth_unit` (cm by default), 0 to 10 km;}
#'     \item{`thickness`}{optional, thickness of the dated slice in
#'       `depth_unit` (default 1);}
#'     \item{`prior1`, `prior2`}{optional, prior probabilities of an outlier
#'       of kind 1 and 2, strictly between 0 and 1;}
#'     \item{`curve`}{optional, the curve of each date: `"intcal20"`,
#'       `"shcal20"`, `"marine20"`, a post-bomb zone (`"nh1"`, `"nh2"`,
#'       `"nh3"`, `"sh1-2"`, `"sh3"`), `"calendar"` for a calendar age BP
#'       with a normal error, the name of one of `curves`, or empty for
#'       `curve`. Instead, a column `cc` of rbacon-style curve codes is
#'       read, with a message: 0 a calendar age, 1 IntCal20, 2 Marine20,
#'       3 SHCal20;}
#'     \item{`reservoir`, `reservoir_error`}{optional (also `delta_r`,
#'       `delta_r_error`), a reservoir offset in radiocarbon years,
#'       subtracted from the age, and its error, combined with the age's in
#'       quadrature;}
#'     \item{`f14c`, `f14c_error`}{optional, a date given as a fraction
#'       modern instead of `age` and `error` (or `pmc`, `pmc_error` in
#'       percent modern carbon, 100 F14C), converted by the conventional
#'       definitions (Stuiver and Polach 1977; Reimer et al. 2004): age =
#'       -8033 ln(F14C), error = 8033 F14C error / F14C.}
#'   }
#'   The columns `curve`, `cc`, `reservoir` and its error need the
#'   adaptive sampler. Other columns are ignored; those whose names suggest
#'   a meaning for dates (such as `delta`, `dr`, `calendar`) are named in a
#'   message. Rows out of depth order are sorted by depth
#'   with a message. Dates that share a depth share its age under the
#'   adaptive sampler; the classic sampler takes one date per depth and
#'   refuses them: combine them first with `combine_dates()`.
#' @param curve Calibration curve of the dates without a curve of their
#'   own: `"intcal20"` (default), `"shcal20"`, `"marine20"` or a post-bomb
#'   zone (`"nh1"`, `"nh2"`, `"nh3"`, `"sh1-2"`, `"sh3"`; the zones of Hua
#'   et al. 2022, joined at 1950 to IntCal20 or SHCal20) in any case (see
#'   [curve_file()]), the name of one of `curves`, the path of a curve
#'   file written by [prepare_curve()], or the `curve` of a fit.
#' @param iterations `"auto"` (the default) to run the chains of the
#'   adaptive sampler until they pass the checks or `time_limit` is
#'   reached (see Details), or the number of iterations of each chain
#'   (`NULL` for 10000, the fixed run of earlier versions). The classic
#'   sampler runs 50000 for `"auto"` or `NULL`.
#' @param burn_in Iterations numbered up to this one are not kept (the
#'   adaptive sampler tunes its proposals in them, and needs at least 200);
#'   by default 2000 for the adaptive sampler and 5000 for the classic one.
#' @param thinning Every this many iterations, one is kept; by default 5
#'   for the adaptive sampler and 20 for the classic one.
#' @param seed `NULL` to draw from the session's random numbers (set with
#'   [set.seed()]), or a whole number: the run then starts from
#'   `set.seed(seed)` and leaves the session's random numbers as they were.
#' @param outlier_prior Prior probabilities of an outlier of kind 1 and of
#'   kind 2 of the radiocarbon dates, for tables without the columns
#'   `prior1` and `prior2` (calendar dates take 0.01 and 0.0005).
#' @param quiet If `FALSE`, the progress of the chains is shown (with the
#'   time elapsed and an estimate of the time left) and, after the check,
#'   the verdict on their convergence. By default progress is shown in an
#'   interactive session only; see Details. Errors are reported either
#'   way.
#' @param chains Number of independent chains, 4 by default. Each runs on
#'   a random number stream of its own from `seed` (L'Ecuyer-CMRG streams),
#'   so that the chains depend on `seed` alone. Where [future::plan()]
#'   sends futures to other processes, they run side by side there;
#'   otherwise one after the other in this session (so that Ctrl-C stops
#'   the whole fit). They are kept apart in the fit
#'   and pooled for its summaries, predictions and figures; see
#'   [diagnose()] for their convergence.
#' @param sampler `"adaptive"` (the default) or `"classic"`; see Details.
#' @param check If `TRUE`, the fit's convergence is checked and a warning
#'   names the parameters that fail (see Details).
#' @param hiatus Depths (in `depth_unit`) of hiatuses, gaps in time: at each, the age
#'   jumps by a gap with a uniform prior from 0 to `hiatus_max` years, and
#'   the sections above and below accumulate with parameters of their own.
#'   A hiatus lies between two dates (strictly between two dated depths).
#'   Adaptive sampler only.
#' @param hiatus_max The largest gap of each hiatus in years, one for all
#'   or one per hiatus (10000 by default).
#' @param boundary Depths (in `depth_unit`) where the accumulation changes regime
#'   without a gap in time: the sections above and below have parameters
#'   of their own. Within the dated range. Adaptive sampler only.
#' @param slump Layers deposited at once (a turbidite, a slumped block, a
#'   tephra): a data frame with the columns `top` and `bottom` (in
#'   `depth_unit`), one row per layer, a matrix of those two columns, or
#'   `c(top, bottom)` for one layer. Each is removed from the depth scale
#'   of the model: the depths below it are taken as that much shallower,
#'   and every depth within it has the age of its base. A slump has some
#'   thickness (its top above its bottom), overlaps no other and lies
#'   within the dated core (from 0 to the deepest date). Dates at its top
#'   or bottom take the age of its base; dates strictly inside are handled
#'   as `slump_dates` says. Both samplers (the classic one sees only the
#'   depths); the fit keeps the depths as given, in `dates`.
#' @param slump_dates `"refuse"` (the default): dates inside a slump stop
#'   the fit with a message naming them; `"drop"`: they are left out of
#'   the fit, with a message naming them.
#' @param accumulation_prior,dispersion_prior `NULL` for the default
#'   priors of the accumulation mean and of its dispersion, proper and
#'   weakly informative, chosen from the dates (see [accumulation_prior()]),
#'   or priors made by [accumulation_prior()] (in years per `depth_unit`)
#'   and [dispersion_prior()] (by the CV of the age over a depth): one for
#'   every section of the core, or a list of one per section (from the top
#'   down; `NULL` in it for the default). `accumulation_prior("vague")` and
#'   `dispersion_prior("vague")` give the vague priors, and the fits, of
#'   earlier versions. Adaptive sampler only: the classic sampler has its
#'   own vague priors.
#' @param accumulation_model The law of the age difference between two
#'   neighbouring depths of the model (adaptive sampler only):
#'   `"tweedie"` (the default, and the classic sampler's model), the
#'   compound Poisson-gamma (Tweedie) accumulation with one increment more
#'   that every interval carries whatever its thickness; or `"gamma"`, a
#'   gamma process in depth whose age difference over a depth `h` is gamma
#'   with the same mean and variance per depth unit (so that the priors
#'   and the CV mean the same), and whose law over the two halves of an
#'   interval convolves to the law over the whole: an interval split at a
#'   depth without a date keeps its law, thin intervals accumulate at the
#'   same expected rate as thick ones. See [accumulation_prior()].
#' @param depth_unit The unit of every depth given: `"cm"` (the default),
#'   `"mm"` or `"m"`, for the table's depths and thicknesses, `hiatus`,
#'   `boundary` and `slump`. The model runs on cm; the fit, its summary,
#'   predictions and figures keep the unit (accumulation rates are in
#'   years per unit), so the same core in another unit gives the same
#'   ages at the same depths.
#' @param time_limit For `iterations = "auto"`, the time in seconds after
#'   which no further block of iterations is started (`Inf` for none): 600
#'   (ten minutes) unless `options(sedalith.time_limit)` says otherwise.
#'   The first block always runs.
#' @param curves Curves of your own, a named list of tables of calendar
#'   age BP, radiocarbon age and error (years, any grid and order), such
#'   as `list(lake = data.frame(cal, c14, error))`, read by the names of
#'   their columns, never their order: `cal` (or `cal_bp`, `calbp`,
#'   `cal_age`), `c14` (or `c14_age`, `age`) and `error` (or `sd`,
#'   `sigma`), in any case; or the path of a file, read by the names of a
#'   header line, else as published curves are laid out (calendar age BP,
#'   radiocarbon age and error in its first three columns). Every value
#'   must be a finite number, every error positive, and no calendar age
#'   given twice. `curve`
#'   and the `curve` column of `dates` may name them. The fit keeps the
#'   values of the curves its dates use, in `curves`.
#' @return An object of class `sedalith_fit` (see [sedalith_fit] for
#'   every field): a list of the `chains`, each holding its draws once (the
#'   ages of the dated depths, the outlier indicators and shifts, the
#'   accumulation parameters), the `dates` in depth order, the `curve` (by
#'   name, or by value for a curve of one's own: a fit holds no path, so it
#'   can be saved and used in another R session or on another machine),
#'   the run's `settings`, the core's `depth_unit`, `hiatus`, `hiatus_max`,
#'   `boundary`, `slump` and `structure`, the resolved `priors` and the
#'   `version` of its layout. The parts of the draws are also read from the
#'   fit itself, pooled chain after chain: `fit$ages` is the matrix of every
#'   kept iteration of every chain, and `fit$accumulation_rate` the model's
#'   accumulation mean in years per depth unit.
#'   It has methods for [print()], [summary()], [predict()][predict.sedalith_fit]
#'   and [plot()][plot.sedalith_fit].
#' @references
#' Hua, Q. et al. (2022). Atmospheric radiocarbon for the period 1950-2019.
#' Radiocarbon 64(4), 723-745.
#'
#' Reimer, P. J., Brown, T. A. and Reimer, R. W. (2004). Discussion:
#' reporting and calibration of post-bomb 14C data. Radiocarbon 46(3),
#' 1299-1304.
#'
#' Stuiver, M. and Polach, H. A. (1977). Discussion: reporting of 14C
#' data. Radiocarbon 19(3), 355-363.
#' @seealso [predict.sedalith_fit()] for ages at any depth,
#'   [plot.sedalith_fit()], [run_sedalith()] for the sampler on files.
#' @examples
#' core <- system.file("extdata", "MSB2K_combined_untied_dets.txt",
#'                     package = "sedalith")
#' dates <- read.table(core, header = TRUE)[1:8, c("labID", "age", "error", "depth")]
#' fit <- fit_chronology(dates, seed = 1)
#' fit
#' diagnose(fit)
#' dim(fit$ages)
#' \donttest{
#' # The whole core (a few seconds).
#' fit <- fit_chronology(read.table(core, header = TRUE), seed = 2)
#' summary(fit)
#' # A slump and depths in mm.
#' mm <- transform(dates, depth = 10 * depth)
#' slumped <- fit_chronology(mm, slump = c(55, 75), depth_unit = "mm",
#'                           slump_dates = "drop", seed = 1)
#' predict(slumped, depths = c(50, 55, 65, 75, 80), seed = 1)
#' # The classic sampler, as run_sedalith() runs it: one chain.
#' classic <- fit_chronology(dates, sampler = "classic", chains = 1,
#'                           seed = 1, check = FALSE)
#' }
#' @export
fit_chronology <- function(dates, curve = "intcal20", iterations = "auto",
                           burn_in = NULL, thinning = NULL, seed = NULL,
                           outlier_prior = c(0.05, 0.001), quiet = TRUE,
                           chains = 4, sampler = c("adaptive", "classic"),
                           check = getOption("sedalith.check", TRUE),
                           hiatus = NULL, hiatus_max = 10000,
                           boundary = NULL, slump = NULL,
                           slump_dates = c("refuse", "drop"),
                           accumulation_prior = NULL, dispersion_prior = NULL,
                           accumulation_model = c("tweedie", "gamma"),
                           depth_unit = c("cm", "mm", "m"), curves = NULL,
                           time_limit = getOption("sedalith.time_limit", 600)) {
  sampler <- chronology_sampler(sampler)
  accumulation_model <- chronology_accumulation_model(accumulation_model, sampler)
  depth_unit <- check_depth_unit(depth_unit)
  slump_dates <- check_slump_dates(slump_dates)
  check_flag(check)
  defaults <- chronology_run_defaults[[sampler]]
  iterations <- check_iterations(iterations, defaults[["iterations"]])
  time_limit <- check_time_limit(time_limit)
  burn_in <- check_count(if (is.null(burn_in)) defaults[["burn_in"]]
                         else burn_in, "burn_in")
  # The classic sampler runs on files and cannot go on from where it
  # stopped: it runs its fixed default.
  auto <- identical(iterations, "auto") && sampler == "adaptive"
  if (identical(iterations, "auto")) {
    iterations <- if (auto) auto_first_block(burn_in) else defaults[["iterations"]]
  }
  thinning <- check_count(if (is.null(thinning)) defaults[["thinning"]]
                          else thinning, "thinning", min = 1L)
  chains <- check_count(chains, "chains", min = 1L)
  seed <- check_seed(seed)
  check_flag(quiet)
  if (!is.numeric(outlier_prior) || length(outlier_prior) != 2L ||
      anyNA(outlier_prior) || any(outlier_prior <= 0 | outlier_prior >= 1)) {
    stop(paste0("`outlier_prior` must be two probabilities strictly between ",
                "0 and 1: of an outlier of kind 1, then of kind 2."),
         call. = FALSE)
  }
  if (sampler == "adaptive" && burn_in < adaptive_min_burn_in) {
    stop(sprintf(paste0("`burn_in` = %d is too short: the adaptive sampler ",
                        "tunes its proposals during the burn-in and needs ",
                        "at least %d iterations for it. Raise `burn_in`, or ",
                        "use sampler = \"classic\"."),
                 burn_in, adaptive_min_burn_in), call. = FALSE)
  }
  records <- record_count(iterations, burn_in, thinning)
  if (records < 1L) {
    stop(sprintf(paste0("No iteration would be kept: with iterations = %d, ",
                        "burn_in = %d and thinning = %d, none is above the ",
                        "burn-in and a multiple of the thinning. Raise ",
                        "`iterations` or lower `burn_in`."),
                 iterations, burn_in, thinning), call. = FALSE)
  }
  curves <- curve_user_list(curves)
  curve <- curve_resolve(curve, curves)
  table <- chronology_dates(dates, outlier_prior, curve,
                            shared_depths = sampler == "adaptive",
                            kinds = sampler == "adaptive",
                            unit = depth_unit, curves = curves)
  # The user's curves that dates name, kept with the fit by value.
  curves <- curves[intersect(names(curves), table$curve)]
  slump <- core_slumps(slump, table$depth, depth_unit)
  table <- core_slump_dates(table, slump, slump_dates, depth_unit)
  features <- core_features(table$depth, hiatus, hiatus_max, boundary, sampler,
                            depth_unit, slump)
  # The model's table: depths in cm with the slumps removed.
  model <- table
  model$depth <- model_depths(table$depth, depth_unit, slump)
  model$thickness <- depth_convert(table$thickness, depth_unit)
  if (sampler == "classic") chronology_classic_depths(table, model$depth, depth_unit)
  structure <- if (sampler == "adaptive") {
    core_structure(model$depth, model_depths(features$hiatus, depth_unit, slump),
                   features$hiatus_max,
                   model_depths(features$boundary, depth_unit, slump))
  }
  priors <- chronology_priors(accumulation_prior, dispersion_prior,
                              if (is.null(structure)) 1L else structure$sections,
                              depth_unit, sampler, function() {
                                dated_accumulation_means(model, curve, curves,
                                                         structure)
                              })

  # A chain up to iteration `to`, from the start or from the `resume`
  # state where an earlier block of it stopped.
  one_chain <- function(i, report = NULL, every = 1L, to = iterations,
                        thin = thinning, resume = NULL) {
    if (sampler == "adaptive") {
      adaptive_sample(model, curve, to, burn_in, thin, resume = resume,
                      prior_mean = priors$mean,
                      prior_dispersion = priors$dispersion,
                      accumulation_model = accumulation_model,
                      structure = structure, curves = curves,
                      report = report, every = every)
    } else {
      chronology_sample(curve, model, iterations, burn_in, thinning,
                        quiet = TRUE)
    }
  }
  assemble <- function(runs, iterations, thinning) {
    settings <- list(iterations = iterations, burn_in = burn_in,
                     thinning = thinning, seed = seed,
                     records = chains * nrow(runs[[1]]$ages), chains = chains,
                     sampler = sampler)
    # The classic sampler has the Tweedie model only.
    if (sampler == "adaptive") settings$accumulation_model <- accumulation_model
    new_sedalith_fit(
      chains = runs, dates = table, curve = curve_fit_form(curve),
      settings = settings, structure = structure, hiatus = features$hiatus,
      hiatus_max = features$hiatus_max, boundary = features$boundary,
      slump = slump, depth_unit = depth_unit, priors = priors$given,
      curves = lapply(curves, curve_fit_form))
  }
  diagnostics <- NULL
  if (auto) {
    run_block <- function(to, thin, states, block, note) {
      chain <- function(i, report = NULL, every = 1L) {
        one_chain(i, report, every, to, thin, states[[i]])
      }
      from <- if (is.null(states)) 0L else as.integer(states[[1]]$iteration)
      chronology_chains(chains, chain, seed, to, within = TRUE, from = from,
                        block = block, note = note)
    }
    ran <- with_run_progress(
      run_until_converged(run_block, assemble, burn_in, thinning, time_limit),
      quiet)
    fit <- ran$fit
    fit$settings <- c(fit$settings, ran$settings)
    diagnostics <- ran$diagnostics
  } else {
    runs <- with_run_progress(
      chronology_chains(chains, one_chain, seed, iterations,
                        within = sampler == "adaptive"),
      quiet)
    fit <- assemble(runs, iterations, thinning)
  }
  calendar_moved_message(fit)
  if (check) convergence_warning(fit, diagnostics)
  # With quiet = FALSE, the verdict of the check, passed or not.
  if (check && !quiet) convergence_verdict_message(fit)
  fit
}

# The chains of a fit, one after the other or side by side (see
# run_chains()). Chains run here report their progress from within, every
# block of iterations (`within`: the sampler calls one_chain()'s `report`);
# chains run in other processes, and those of a sampler that reports
# nothing, a step per chain.
chronology_chains <- function(chains, one_chain, seed, iterations,
                              within = FALSE, from = 0L, block = NULL,
                              note = NULL) {
  within <- within && (chains == 1L || futures_in_process())
  every <- chronology_block(iterations - from)
  blocks <- if (within) ceiling((iterations - from) / every) else 1L
  progress <- run_progressor(chains * blocks)
  # A chain that goes on from a state sets its generator from it: the
  # streams drawn here are not used, and with no seed none is drawn from
  # the session's random numbers for them.
  if (from > 0L && is.null(seed) && chains > 1L) seed <- 0L
  chain <- function(i) {
    label <- sprintf("fit_chronology(): %schain %d of %d",
                     if (is.null(block)) "" else
                       sprintf("block %d%s, ", block,
                               if (is.null(note)) "" else
                                 sprintf(" (so far %s)", note)),
                     i, chains)
    report <- if (within && !is.null(progress)) {
      function(done) {
        keep_random_numbers(progress_step(
          progress, sprintf("%s, iteration %d of %d", label, done, iterations)))
      }
    }
    run <- one_chain(i, report, every)
    if (!within) progress_step(progress, label)
    run
  }
  if (chains == 1L) list(with_seed(seed, chain(1L))) else
    run_chains(chains, chain, seed)
}

# Iterations between reports of a chain's progress: about 50 reports, at
# least 20 iterations apart.
chronology_block <- function(iterations) {
  as.integer(max(20L, ceiling(iterations / 50)))
}

# The samplers by name, and the run settings each starts from.
chronology_samplers <- c("adaptive", "classic")
chronology_run_defaults <- list(
  adaptive = c(iterations = 10000L, burn_in = 2000L, thinning = 5L),
  classic = c(iterations = 50000L, burn_in = 5000L, thinning = 20L))

chronology_sampler <- function(sampler) {
  if (identical(sampler, chronology_samplers)) return(sampler[1])
  if (!is.character(sampler) || length(sampler) != 1L || is.na(sampler) ||
      !(sampler %in% chronology_samplers)) {
    stop(sprintf(paste0("`sampler` must be \"adaptive\" (the default, which ",
                        "mixes on every core) or \"classic\" (the original ",
                        "sampler, reproducible byte for byte), not %s."),
                 if (is.character(sampler) && length(sampler) == 1L)
                   sprintf("\"%s\"", sampler) else "that"),
         call. = FALSE)
  }
  sampler
}

# One run of the classic sampler on a checked table: the samples in the
# units users see, in a temporary folder of its own that is removed
# afterwards. The curve file is found by curve_classic_path() where the
# run takes place.
chronology_sample <- function(curve, table, iterations, burn_in,
                              thinning, quiet) {
  n <- nrow(table)
  folder <- run_folder("fit")
  on.exit(unlink(folder, recursive = TRUE), add = TRUE)
  curve_file <- curve_classic_path(curve, folder)
  determinations <- file.path(folder, "dates.txt")
  samples <- file.path(folder, "samples.txt")
  chronology_write_dates(table, determinations)
  report_interval <- max(1L, iterations %/% 10L)
  run_sedalith(curve_file, determinations, samples, n, iterations, burn_in,
               report_interval, thinning, quiet = quiet)
  read_sample_file(samples, n, table$id)
}

# The hiatuses and boundaries of a core, checked against its dated depths
# and its slumps (all in the user's unit).
core_features <- function(depths, hiatus, hiatus_max, boundary, sampler,
                          unit = "cm", slump = NULL) {
  none <- list(hiatus = NULL, hiatus_max = NULL, boundary = NULL)
  if (is.null(hiatus) && is.null(boundary)) return(none)
  if (sampler != "adaptive") {
    stop(paste0("`hiatus` and `boundary` need the adaptive sampler; leave ",
                "`sampler` at its default."), call. = FALSE)
  }
  top <- min(depths)
  bottom <- max(depths)
  check_depths <- function(x, what) {
    if (is.null(x)) return(NULL)
    if (!is.numeric(x) || !length(x) || anyNA(x) || any(!is.finite(x))) {
      stop(sprintf("`%s` must be finite depths in %s.", what, unit),
           call. = FALSE)
    }
    if (anyDuplicated(x)) {
      stop(sprintf("`%s` lists depth %s more than once.", what,
                   number_text(x[duplicated(x)][1])), call. = FALSE)
    }
    outside <- x <= top | x >= bottom
    if (any(outside)) {
      stop(sprintf(paste0("`%s` at %s %s lies outside the dated range of ",
                          "the core (%s to %s %s): it needs a date above and ",
                          "a date below it."), what,
                   number_text(x[outside][1]), unit, number_text(top),
                   number_text(bottom), unit), call. = FALSE)
    }
    for (k in seq_len(NROW(slump))) {
      within <- x >= slump$top[k] & x <= slump$bottom[k]
      if (any(within)) {
        stop(sprintf(paste0("`%s` at %s %s lies within the slump at %s-%s ",
                            "%s, which was deposited at once; move it above ",
                            "or below the slump."), what,
                     number_text(x[within][1]), unit,
                     number_text(slump$top[k]), number_text(slump$bottom[k]),
                     unit), call. = FALSE)
      }
    }
    sort(as.double(x))
  }
  hiatus <- check_depths(hiatus, "hiatus")
  boundary <- check_depths(boundary, "boundary")
  if (length(hiatus)) {
    at_date <- hiatus %in% depths
    if (any(at_date)) {
      stop(sprintf(paste0("The hiatus at %s %s lies at the depth of a date, ",
                          "which would not say on which side of the gap the ",
                          "date is; move the hiatus a little above or below ",
                          "the date."), number_text(hiatus[at_date][1]), unit),
           call. = FALSE)
    }
    if (!is.numeric(hiatus_max) || !(length(hiatus_max) %in% c(1L, length(hiatus))) ||
        anyNA(hiatus_max) || any(!is.finite(hiatus_max)) || any(hiatus_max <= 0)) {
      stop(sprintf(paste0("`hiatus_max` must be positive numbers of years, ",
                          "one for all hiatuses or one per hiatus (%d)."),
                   length(hiatus)), call. = FALSE)
    }
    hiatus_max <- rep_len(as.double(hiatus_max), length(hiatus))
  } else {
    hiatus_max <- NULL
  }
  both <- intersect(hiatus, boundary)
  if (length(both)) {
    stop(sprintf(paste0("Depth %s %s is both a hiatus and a boundary; a ",
                        "hiatus already starts a new section."),
                 number_text(both[1]), unit), call. = FALSE)
  }
  list(hiatus = hiatus, hiatus_max = hiatus_max, boundary = boundary)
}

# The classic sampler takes one date per depth of the model: dates at the
# top and the bottom of a slump share one.
chronology_classic_depths <- function(table, model_depth, unit) {
  shared <- unique(model_depth[duplicated(model_depth)])
  if (!length(shared)) return(invisible())
  k <- which(model_depth == shared[1])
  stop(sprintf(paste0("Dates %s at %s %s lie at the two ends of a slump, ",
                      "which gives them one depth of the model; the classic ",
                      "sampler takes one date per depth: use the adaptive ",
                      "sampler, which gives them one age."),
               text_and(table$id[k]),
               text_and(number_text(table$depth[k])), unit),
       call. = FALSE)
}
