# The accumulation rate a core had over each of its sections, per draw:
# the age at the section's deepest depth less the age at its top, over
# its depth span in the fit's unit (the depths as given, slumps included,
# as accumulation() has them). A section runs between the dated range's
# ends, hiatuses and boundaries; its ages are those of the model's depths
# there (just below a hiatus's gap at its top, just above at its base).
# See accumulation_prior() for how it relates to the model's parameters.

# The depths (fit's unit) and model nodes of each section's ends: a list
# of `top`, `bottom` (depths) and `first`, `last` (node indices).
section_ends <- function(fit) {
  depth <- fit$dates$depth
  breaks <- c(min(depth), sort(c(fit$hiatus, fit$boundary)), max(depth))
  structure <- fit$structure
  if (is.null(structure)) {
    # A fit of the classic sampler: its dates are its nodes.
    return(list(top = breaks[1], bottom = breaks[2], first = 1L,
                last = length(unique(depth))))
  }
  sections <- seq_len(structure$sections)
  first <- vapply(sections, function(s) min(which(structure$section == s)), 1L)
  last <- vapply(sections, function(s) max(which(structure$section == s)) + 1L, 1L)
  list(top = breaks[sections], bottom = breaks[sections + 1L],
       first = first, last = last)
}

# Per record of one chain, the rate of each section (yr per depth unit): a
# matrix of one column per section; NA for a core of one dated depth.
chain_section_rates <- function(fit, chain, ends = section_ends(fit)) {
  nodes <- if (!is.null(chain$node_ages)) chain$node_ages else
    chain$ages[, !duplicated(fit$dates$depth), drop = FALSE]
  span <- ends$bottom - ends$top
  if (!length(span) || any(span <= 0) || max(ends$last) > ncol(nodes)) {
    return(matrix(NA_real_, nrow(nodes), max(1L, length(span))))
  }
  rates <- (nodes[, ends$last, drop = FALSE] - nodes[, ends$first, drop = FALSE]) /
    rep(span, each = nrow(nodes))
  dimnames(rates) <- NULL
  rates
}

# The rates of every record of a fit, chain after chain.
fit_section_rates <- function(fit) {
  ends <- section_ends(fit)
  do.call(rbind, lapply(fit_chains(fit), chain_section_rates,
                        fit = fit, ends = ends))
}

# The names of the rates in the draws.
section_rate_names <- function(sections) {
  if (sections == 1L) "accumulation_rate_core" else
    sprintf("accumulation_rate_core[%d]", seq_len(sections))
}
