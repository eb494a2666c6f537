# The age of a core's top, as the settings `minimum_age` (cal BP),
# `coring_year` (AD) and simulate_core()'s `top_age` give it: one check for
# every function that takes them, as numbers and against a fit's dates.

# The current year AD, the latest a core can have been taken.
top_present_year <- function() as.integer(format(Sys.Date(), "%Y"))

# The youngest age of a core's top in cal BP from `minimum_age` or
# `coring_year` (NULL for neither): finite numbers, and a coring year not
# after the current year. With `fit`, checked against the posterior of
# the top dated depth (see top_age_against_fit()); without either setting,
# NULL.
check_top_age <- function(minimum_age = NULL, coring_year = NULL, fit = NULL) {
  if (!is.null(minimum_age) && !is.null(coring_year)) {
    stop(paste0("Give `minimum_age` (cal BP) or `coring_year` (AD), not ",
                "both: each sets the youngest age of the top of the core."),
         call. = FALSE)
  }
  if (is.null(minimum_age) && is.null(coring_year)) return(NULL)
  if (!is.null(coring_year)) {
    coring_year <- check_number(coring_year)
    now <- top_present_year()
    if (coring_year > now) {
      stop(sprintf(paste0("`coring_year` = %s lies in the future: give the ",
                          "year AD the core was taken, %d or before."),
                   number_text(coring_year), now), call. = FALSE)
    }
    age <- -(coring_year - 1950)
    what <- sprintf("`coring_year` = %s (%s cal BP)", number_text(coring_year),
                    number_text(age))
  } else {
    age <- check_number(minimum_age)
    what <- sprintf("`minimum_age` = %s cal BP", number_text(age))
  }
  if (!is.null(fit)) top_age_against_fit(age, what, fit)
  age
}

# The top of a core is no older than its top dated depth. A setting older
# than the lower end of the 95% interval of that depth's posterior age
# (so in more than 2.5% of the fit's records) is refused, saying what to
# do; one older than some records only is taken, with a warning that
# counts them (in each, the ages above the date are older than it).
top_age_against_fit <- function(age, what, fit) {
  top <- fit_top_ages(fit)
  if (is.null(top)) return(invisible())
  younger <- sum(top < age)
  if (!younger) return(invisible())
  unit <- fit_depth_unit(fit)
  date <- sprintf("the top dated depth (%s, %s %s)", fit$dates$id[1],
                  number_text(fit$dates$depth[1]), unit)
  limits <- stats::quantile(top, c(0.025, 0.975), names = FALSE)
  if (age > limits[1]) {
    stop(sprintf(paste0("%s is older than %s, whose age is %s to %s cal BP ",
                        "(95%% of the fit): the top of the core cannot be ",
                        "older than the sediment below it, and the ",
                        "chronology would run backwards. Give a minimum age ",
                        "of at most %s cal BP (the youngest age of that date ",
                        "in the fit), or leave it out; to make the fit obey ",
                        "the age of the top, give the top a calendar date ",
                        "(curve \"calendar\") and fit again."),
                 what, date, number_text(round(limits[1])),
                 number_text(round(limits[2])), number_text(floor(min(top)))),
         call. = FALSE)
  }
  warning(sprintf(paste0("%s is older than the age of %s in %d of the fit's ",
                         "%d records; in those the ages above the date are ",
                         "older than it. Give a minimum age of at most %s ",
                         "cal BP (the youngest age of that date in the fit) ",
                         "to avoid it."),
                  what, date, younger, length(top),
                  number_text(floor(min(top)))), call. = FALSE)
  invisible()
}

# The ages of a fit's top dated depth, every record of every chain; NULL
# for a fit that holds none.
fit_top_ages <- function(fit) {
  ages <- fit_draws(fit, "ages")
  if (!is.matrix(ages) || !is.numeric(ages) || !ncol(ages) || !nrow(ages)) {
    return(NULL)
  }
  top <- ages[, 1]
  top <- top[is.finite(top)]
  if (length(top)) top else NULL
}

# simulate_core()'s `top_age`: a finite number of cal BP, no younger than
# where its curve starts.
check_top_age_on_curve <- function(top_age, curve) {
  top_age <- check_number(top_age)
  if (top_age < curve$first_year) {
    stop(sprintf("`top_age` must be %d cal BP or older, where %s starts.",
                 curve$first_year, curve$name), call. = FALSE)
  }
  top_age
}
