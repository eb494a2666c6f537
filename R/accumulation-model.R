# The accumulation models of the adaptive sampler: their names, the
# argument's check, the model of a fit, and how summaries and reports name
# it. See fit_chronology()'s `accumulation_model` and accumulation_prior()
# for what each is.

# The accumulation models of the adaptive sampler by name, the first the
# default, with the codes the compiled sampler takes.
chronology_accumulation_models <- c(tweedie = 0L, gamma = 1L)

chronology_accumulation_model <- function(model, sampler) {
  models <- names(chronology_accumulation_models)
  if (identical(model, models)) return(models[1])
  if (!is.character(model) || length(model) != 1L || is.na(model) ||
      !(model %in% models)) {
    stop(paste0("`accumulation_model` must be \"tweedie\" (the default: ",
                "compound Poisson-gamma accumulation with an increment in ",
                "every interval) or \"gamma\" (a gamma process in depth, ",
                "consistent when an interval is split), not ",
                if (is.character(model) && length(model) == 1L)
                  sprintf("\"%s\"", model) else "that", "."), call. = FALSE)
  }
  if (model != models[1] && sampler != "adaptive") {
    stop(paste0("`accumulation_model = \"", model, "\"` needs the adaptive ",
                "sampler; leave `sampler` at its default (the classic ",
                "sampler has the Tweedie model only)."), call. = FALSE)
  }
  model
}

# The accumulation model of a fit (upgraded, see upgrade_sedalith_fit()):
# its settings' for the adaptive sampler; the classic sampler's is the
# Tweedie model.
fit_accumulation_model <- function(fit) {
  settings <- .subset2(fit, "settings")
  if (identical(settings$sampler, "classic")) "tweedie" else
    settings$accumulation_model
}

# The model in a few words, for summaries and reports.
accumulation_model_text <- function(model) {
  if (identical(model, "gamma")) {
    paste0("a gamma process in depth (the age accumulated over a depth is ",
           "gamma-distributed, its shape proportional to the depth)")
  } else {
    paste0("compound Poisson-gamma (Tweedie), with one gamma increment more ",
           "in every interval between neighbouring depths of the model")
  }
}
