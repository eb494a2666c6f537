# The depth scale users give and the one the model runs on. Users give
# depths in cm, mm or m; the model takes cm, with every slump (a layer
# deposited at once) removed: below a slump, depths are reduced by its
# thickness, and every depth within it is at its top, whose age is the age
# of its base.

# The units and centimetres per unit: depth_unit_cm (R/units.R).

check_depth_unit <- function(depth_unit, what = "depth_unit") {
  if (identical(depth_unit, names(depth_unit_cm))) return("cm")
  if (!is.character(depth_unit) || length(depth_unit) != 1L ||
      is.na(depth_unit) || !(depth_unit %in% names(depth_unit_cm))) {
    stop(sprintf(paste0("`%s` must be \"cm\" (the default), \"mm\" or \"m\": ",
                        "the unit of every depth given%s."), what,
                 if (is.character(depth_unit) && length(depth_unit) == 1L &&
                     !is.na(depth_unit)) sprintf(", not \"%s\"", depth_unit)
                 else ""),
         call. = FALSE)
  }
  depth_unit
}

# The depth unit of a fit (cm for fits made before units existed, as
# upgrade_sedalith_fit() gives them).
fit_depth_unit <- function(fit) fit$depth_unit

# Depths as the shortest decimal of `digits` significant digits, so that
# the same physical depth given in another unit lands on the same number.
depth_round <- function(x, digits = 15L) {
  as.double(sprintf(paste0("%.", digits, "g"), x))
}

# Depths given in `from` in the unit `to`; unchanged for the same unit.
depth_convert <- function(x, from, to = "cm") {
  x <- as.double(x)
  if (from == to || !length(x)) return(x)
  depth_round(x * depth_unit_cm[[from]] / depth_unit_cm[[to]])
}

# Slumps as a data frame of `top` and `bottom` (in the user's unit),
# sorted, checked against the dated depths; NULL for none. `slump` is a
# data frame or matrix of two columns (named top and bottom, or in that
# order), or c(top, bottom) for one slump.
core_slumps <- function(slump, depths, unit) {
  if (is.null(slump)) return(NULL)
  form <- paste0("`slump` must be a data frame (or a matrix) of two ",
                 "columns, `top` and `bottom`, one row per slump, or ",
                 "c(top, bottom) for one slump")
  if (is.numeric(slump) && is.null(dim(slump))) {
    if (length(slump) != 2L) stop(form, ".", call. = FALSE)
    slump <- matrix(slump, nrow = 1L)
  }
  if (is.matrix(slump)) slump <- as.data.frame(slump)
  if (!is.data.frame(slump)) stop(form, ".", call. = FALSE)
  named <- match(c("top", "bottom"), tolower(names(slump)))
  if (!anyNA(named)) {
    slump <- slump[named]
  } else if (ncol(slump) != 2L) {
    stop(form, sprintf("; it has %d columns and no `top` and `bottom`.",
                       ncol(slump)), call. = FALSE)
  }
  if (!nrow(slump)) return(NULL)
  top <- slump[[1]]
  bottom <- slump[[2]]
  if (!is.numeric(top) || !is.numeric(bottom) ||
      any(!is.finite(c(top, bottom)))) {
    stop(sprintf("The tops and bottoms of `slump` must be finite depths in %s.",
                 unit), call. = FALSE)
  }
  span <- function(k) sprintf("%s-%s %s", number_text(top[k]),
                              number_text(bottom[k]), unit)
  bad <- which(top < 0)
  if (length(bad)) {
    stop(sprintf(paste0("Slump %d (%s) starts above the top of the core; ",
                        "depths are 0 %s or more."), bad[1], span(bad[1]), unit),
         call. = FALSE)
  }
  bad <- which(top >= bottom)
  if (length(bad)) {
    stop(sprintf(paste0("Slump %d has its top (%s %s) at or below its ",
                        "bottom (%s %s): give the top, the shallower depth, ",
                        "first, and a slump some thickness."),
                 bad[1], number_text(top[bad[1]]), unit,
                 number_text(bottom[bad[1]]), unit), call. = FALSE)
  }
  o <- order(top)
  top <- as.double(top[o])
  bottom <- as.double(bottom[o])
  k <- which(top[-1] < bottom[-length(bottom)])
  if (length(k)) {
    stop(sprintf(paste0("The slumps at %s and %s overlap; merge them into ",
                        "one slump, or correct them."), span(k[1]),
                 span(k[1] + 1L)), call. = FALSE)
  }
  deepest <- max(depths)
  bad <- which(bottom > deepest)
  if (length(bad)) {
    stop(sprintf(paste0("The slump at %s reaches below the deepest date ",
                        "(%s %s); a slump must lie within the dated core, ",
                        "from 0 %s to the deepest date."), span(bad[1]),
                 number_text(deepest), unit, unit), call. = FALSE)
  }
  data.frame(top = top, bottom = bottom)
}

# Which dates lie strictly inside a slump, and a text naming them with
# their depths and slumps.
slump_inside <- function(depths, slump) {
  if (is.null(slump)) return(logical(length(depths)))
  vapply(depths, function(z) any(z > slump$top & z < slump$bottom), logical(1))
}

slump_dates_text <- function(table, inside, slump, unit) {
  k <- which(inside)
  parts <- vapply(k, function(i) {
    z <- table$depth[i]
    s <- which(z > slump$top & z < slump$bottom)[1]
    sprintf("%s at %s %s (slump %s-%s %s)", table$id[i], number_text(z), unit,
            number_text(slump$top[s]), number_text(slump$bottom[s]), unit)
  }, character(1))
  shown <- utils::head(parts, 6L)
  text <- paste(shown, collapse = "; ")
  if (length(parts) > length(shown)) {
    text <- sprintf("%s; and %d more", text, length(parts) - length(shown))
  }
  text
}

# Depths in the user's unit on the model's scale: in cm, less the
# thickness of every slump above; a depth within a slump (its ends
# included) is at the slump's top there, the depth of its base's age.
# Unchanged depths in cm without slumps.
model_depths <- function(x, unit = "cm", slump = NULL) {
  cm <- depth_convert(x, unit, "cm")
  if (is.null(slump) || !nrow(slump)) return(cm)
  top <- depth_convert(slump$top, unit, "cm")
  bottom <- depth_convert(slump$bottom, unit, "cm")
  thickness <- bottom - top
  removed <- cumsum(thickness)
  above <- c(0, removed)[seq_along(top)]
  out <- cm
  for (k in seq_along(top)) {
    inside <- cm >= top[k] & cm <= bottom[k]
    below <- cm > bottom[k] & (k == length(top) | cm < top[min(k + 1L, length(top))])
    out[inside] <- top[k] - above[k]
    out[below] <- cm[below] - removed[k]
  }
  depth_round(out, 12L)
}

# The model depths of a fit's depths (its unit, or `unit`).
fit_model_depths <- function(fit, x, unit = fit_depth_unit(fit)) {
  fit_unit <- fit_depth_unit(fit)
  if (unit != fit_unit) x <- depth_convert(x, unit, fit_unit)
  model_depths(x, fit_unit, fit$slump)
}

check_slump_dates <- function(slump_dates) {
  choices <- c("refuse", "drop")
  if (identical(slump_dates, choices)) return("refuse")
  if (!is.character(slump_dates) || length(slump_dates) != 1L ||
      is.na(slump_dates) || !(slump_dates %in% choices)) {
    stop(paste0("`slump_dates` must be \"refuse\" (the default: dates inside ",
                "a slump stop the fit) or \"drop\" (they are left out)."),
         call. = FALSE)
  }
  slump_dates
}

# The table without the dates inside slumps, which are deposited at once
# and so give no age of their own: refused, or dropped with a message.
core_slump_dates <- function(table, slump, slump_dates, unit) {
  inside <- slump_inside(table$depth, slump)
  if (!any(inside)) return(table)
  text <- slump_dates_text(table, inside, slump, unit)
  if (slump_dates == "refuse") {
    stop(sprintf(paste0("%s inside a slump, which was deposited at once and ",
                        "has the age of its base: %s. Remove %s from the ",
                        "table, or pass slump_dates = \"drop\" to leave %s out."),
                 if (sum(inside) == 1L) "A date lies" else
                   sprintf("%d dates lie", sum(inside)),
                 text, if (sum(inside) == 1L) "it" else "them",
                 if (sum(inside) == 1L) "it" else "them"), call. = FALSE)
  }
  message(sprintf("%s inside a slump %s left out: %s.",
                  if (sum(inside) == 1L) "The date" else
                    sprintf("%d dates", sum(inside)),
                  if (sum(inside) == 1L) "is" else "are", text))
  table <- table[!inside, , drop = FALSE]
  rownames(table) <- NULL
  if (length(unique(model_depths(table$depth, unit, slump))) < 2L) {
    stop(paste0("Fewer than 2 dates at different depths are left outside ",
                "the slumps; a chronology needs at least 2."), call. = FALSE)
  }
  table
}
