# Every .Call routine checks what it is given: each argument (and each
# element of a list argument) replaced by a value of the wrong type, of
# length 0, NA or NULL gives an R error naming it, or the value the
# routine defines for it, and never a crash. Each routine's calls run in a
# child process of their own, so that a crash fails one test and names the
# call that crashed.

# A good call of every registered routine: its arguments by the names the
# messages give them. `value`: bad cells that are still good calls (a
# kernel maps NA to a result, an empty first argument gives an empty
# result). `refused`: cells the core itself refuses, with its own message.
boundary_curve <- list(first_year = -5, radiocarbon = seq(-0.005, 3, by = 0.001),
                       sd = rep(0.02, 3006))
boundary_table <- list(
  sl_rtruncn = list(args = list(lower = 0, upper = 1, n = 2L)),
  sl_truncatedwalk = list(args = list(current = 0.5, sd = 0.1, lower = 0, upper = 1, n = 2L)),
  sl_truncatedrat = list(
    args = list(current = 0.5, sd = 0.1, lower = 0, upper = 1, proposed = 0.6),
    value = c("proposed:empty", paste0(c("current", "sd", "lower", "upper", "proposed"), ":NA"))),
  sl_UpdateMCMC = list(
    args = list(new_log = -1, old_log = -2, new_value = 1, old_value = 0, rat = 1),
    value = c("new_log:empty", paste0(c("new_log", "old_log", "new_value", "old_value", "rat"), ":NA"))),
  sl_dtweedielogwsmallp = list(args = list(y = 1, phi = 1, p = 1.2),
                               value = c("y:empty", "y:NA", "phi:NA", "p:NA")),
  sl_dtweedieseriessmallp = list(args = list(p = 1.2, y = 1, mu = 1, phi = 1),
                                 value = c("y:empty", "p:NA", "y:NA", "mu:NA", "phi:NA")),
  sl_dtweediep1 = list(args = list(y = 1, p = 1.2, mu = 1, phi = 1),
                       value = c("y:empty", "y:NA", "p:NA", "mu:NA", "phi:NA")),
  sl_tweedie_series_range = list(args = list(y = 1, phi = 1.5, p = 1.2),
                                 value = c("y:NA", "phi:NA", "p:NA")),
  sl_diff = list(args = list(values = c(1, 4, 9)), value = c("values:empty", "values:NA")),
  sl_compare = list(args = list(a = 3L, b = 2L)),
  sl_seq = list(args = list(from = 0, to = 1, n = 5), value = c("from:NA", "to:NA")),
  sl_Max = list(args = list(values = c(2, 7), n = 2L), value = "values:NA"),
  sl_Max2 = list(args = list(a = 1, b = 2), value = c("a:NA", "b:NA")),
  sl_linearinterp = list(args = list(x = 0.5, xs = c(0, 1), ys = c(10, 20)),
                         value = c("x:empty", "x:NA", "xs:NA", "ys:NA"),
                         refused = "xs:empty"),   # then `ys` is too long
  sl_depth_window = list(args = list(lower = 0.5, upper = 1, depths = c(0.2, 0.5, 0.7)),
                         value = c("depths:empty", "lower:NA", "upper:NA", "depths:NA")),
  sl_fact = list(args = list(n = 5L)),
  sl_dlogbinom = list(args = list(k = 2L, n = 4L, p = 0.5), value = c("k:empty", "p:NA")),
  sl_curve_row = list(args = list(age = 1), value = c("age:empty", "age:NA")),
  sl_dlogradiocarbon = list(
    args = list(y = 1, e = 0.05, age = 1, curve_radiocarbon = boundary_curve$radiocarbon,
                curve_sd = boundary_curve$sd),
    value = c("age:empty", "y:NA", "e:NA", "age:NA", "curve_radiocarbon:NA", "curve_sd:NA"),
    refused = "curve_sd:empty"),
  sl_parse_curve = list(args = list(bytes = charToRaw(strrep("100 30\n", 26006))),
                        refused = "bytes:empty"),
  sl_parse_determinations = list(args = list(bytes = charToRaw("id age\na 1 0.03 0.1 0.01 0.05 0.01\n"),
                                             n = 1L),
                                 refused = "bytes:empty"),
  sl_format_fixed = list(args = list(values = 1.5), value = c("values:empty", "values:NA")),
  sl_unwind_probe = list(args = list(fun = function() NULL), value = "fun:NULL"),
  sl_upward_walks = list(args = list(top = 0.05, top_age = 1, mean = 2, dispersion = 0.5,
                                    design = c(0, 0.02, 0.05), minimum_age = 0,
                                    draws = 2L, conditioned = TRUE),
                         value = "design:empty"),
  sl_bridges = list(args = list(dated = c(0, 0.05), ages = c(1, 2), mean = 2,
                                dispersion = 0.5, design = c(0, 0.02, 0.05),
                                draws = 2L, flat = TRUE),
                    value = "design:empty"),
  sl_file_status = list(args = list(paths = c(tempdir(), "/no/such/path")),
                        value = c("paths:empty", "paths:NA")),
  sl_interpolate_window = list(args = list(window = 0.5, depths = c(0, 1), ages = c(1, 2)),
                               value = c("window:empty", "window:NA", "depths:NA", "ages:NA"),
                               refused = "depths:empty"),
  sl_adaptive_chronology = list(
    args = list(
      dates = list(y = c(0.5, 1.5), e = c(0.03, 0.03), prior1 = c(0.05, 0.05),
                   prior2 = c(0.01, 0.01), curve = c(0L, 0L), node = c(0L, 1L)),
      curves = list(boundary_curve),
      structure = list(node_depth = c(0.1, 0.5), section = 0L, gap_max = 0, sections = 1L),
      settings = list(iterations = 30L, burn_in = 10L, thinning = 1L, records = 19L,
                      age_range = c(0, 3), prior_mean = c(0, 0.01, 100),
                      prior_dispersion = c(0, 0.01, 100), fix_mean = FALSE,
                      fix_dispersion = FALSE, stale_target = FALSE,
                      accumulation_model = 0L),
      start = list(ages = c(0.5, 1.5), mean = 2.5, dispersion = 0.5),
      report = function(done) NULL, every = 10L),
    value = c("start:NULL", "report:NULL", "structure$gap_max:NA",
              "start$ages:empty"),    # a start drawn from the dates
    refused = c("dates$prior1:NA", "dates$prior2:NA", "dates$y:NA", "dates$e:NA",
                "structure$section:NA",   # a gap, but of no largest gap
                "start$mean:empty", "start$dispersion:empty",
                "curves:empty", "curves[[1]]$first_year:NA", "curves[[1]]$radiocarbon:NA",
                "curves[[1]]$sd:NA", "curves[[1]]$sd:empty")),
  sl_adaptive_log_accumulation = list(args = list(y = 0.1, h = 0.1, m = 1, d = 1,
                                                  model = 1L),
                                      value = c("y:empty", "y:NA", "h:NA", "m:NA", "d:NA")),
  sl_predict_ages = list(
    args = list(ages = rbind(c(1, 2), c(1.1, 2.2)), mean = c(5, 5), dispersion = c(1, 1),
                dated = c(0.1, 0.5), design = c(0, 0.3), minimum_age = 0, fixed = FALSE,
                scale = 1, beyond = -999, progress = FALSE, sections = integer(),
                report = function(done) NULL, every = 1L, model = 1L),
    value = c("design:empty", "minimum_age:NA", "scale:NA", "beyond:NA", "report:NULL",
              "sections:empty", "sections:NA"),
    refused = c("ages:NA", "mean:NA", "mean:empty", "dispersion:NA",
                "dispersion:empty", "dated:NA", "dated:empty", "design:NA")),
  sl_sample_file_values = list(args = list(values = c(1.25, 2)),
                               value = c("values:empty", "values:NA")),
  sl_parse_depths = list(args = list(bytes = charToRaw("1 2"), count = 2L),
                         refused = c("bytes:empty")),
  sl_summarise_ages = list(args = list(ages = rbind(c(1, 2), c(3, 4)), probs = c(0.1, 0.9)),
                           value = c("ages:NA", "probs:empty"))
)

# The bad values of a good value `v`: of the wrong type, of length 0, NA
# (same type and shape) and NULL; NA is left out where the type has none.
boundary_bad_values <- function(v) {
  if (is.function(v)) return(list(type = 1, "NA" = NA, "NULL" = NULL))
  if (is.list(v)) return(list(type = 1, empty = list(), "NA" = NA, "NULL" = NULL))
  wrong <- if (is.double(v)) {
    as.character(v)
  } else if (is.raw(v)) {
    as.integer(v)
  } else if (is.character(v)) {
    seq_along(v) + 0.5
  } else {
    as.double(v)
  }
  out <- list(type = wrong, empty = v[0])
  if (!is.raw(v)) {
    na <- v
    na[] <- NA
    out[["NA"]] <- na
  }
  c(out, list("NULL" = NULL))
}

# Every cell of a routine: its id ("name:kind", "list$element:kind"), the
# name a message must give and the arguments of the call.
boundary_cells <- function(args) {
  cells <- list(list(id = "good", name = "", args = args))
  add <- function(id, name, call_args) {
    cells[[length(cells) + 1L]] <<- list(id = id, name = name, args = call_args)
  }
  for (a in names(args)) {
    for (kind in names(bad <- boundary_bad_values(args[[a]]))) {
      call_args <- args
      call_args[a] <- list(bad[[kind]])
      add(paste0(a, ":", kind), a, call_args)
    }
    inner <- args[[a]]
    if (!is.list(inner) || is.null(names(inner)) && length(inner) != 1L) next
    if (is.null(names(inner))) {
      # A list of lists (the curves): the elements of its first.
      for (e in names(inner[[1]])) {
        for (kind in names(bad <- boundary_bad_values(inner[[1]][[e]]))) {
          call_args <- args
          call_args[[a]][[1]][e] <- list(bad[[kind]])
          name <- sprintf("%s[[1]]$%s", a, e)
          add(paste0(name, ":", kind), name, call_args)
        }
      }
      next
    }
    for (e in names(inner)) {
      for (kind in names(bad <- boundary_bad_values(inner[[e]]))) {
        call_args <- args
        call_args[[a]][e] <- list(bad[[kind]])
        name <- paste0(a, "$", e)
        add(paste0(name, ":", kind), name, call_args)
      }
    }
  }
  cells
}

# Runs every cell of `routine` in a child process; the id of each cell is
# written to `trail` before its call, so that a crash names its cell.
boundary_run <- function(routine, cells, trail) {
  callr::r(function(routine, cells, trail, lib) {
    .libPaths(lib)
    library(sedalith)
    lapply(cells, function(cell) {
      cat(cell$id, "\n", file = trail, append = TRUE)
      tryCatch({
        do.call(.Call, c(list(routine), unname(cell$args), PACKAGE = "sedalith"))
        list(outcome = "value", message = "")
      }, error = function(e) list(outcome = "error", message = conditionMessage(e)))
    })
  }, list(routine = routine, cells = cells, trail = trail, lib = .libPaths()),
  timeout = 120)
}

test_that("the table holds a good call of every registered .Call routine", {
  registered <- getDLLRegisteredRoutines("sedalith")$.Call
  expect_setequal(names(boundary_table), names(registered))
  for (routine in names(registered)) {
    expect_identical(length(boundary_table[[routine]]$args),
                     as.integer(registered[[routine]]$numParameters), label = routine)
  }
})

for (routine in names(boundary_table)) {
  test_that(paste(routine, "refuses bad arguments with an R error naming them"), {
    entry <- boundary_table[[routine]]
    cells <- boundary_cells(entry$args)
    trail <- withr::local_tempfile()
    results <- tryCatch(boundary_run(routine, cells, trail), error = function(e) {
      done <- readLines(trail)
      fail(sprintf("%s: the child process ended at cell %s: %s", routine,
                   done[length(done)], conditionMessage(e)))
      NULL
    })
    if (is.null(results)) return(invisible())
    ids <- vapply(cells, `[[`, "", "id")
    names(results) <- ids
    # Every cell listed in the table exists (no stale entry).
    expect_true(all(c(entry$value, entry$refused) %in% ids),
                label = paste(routine, "lists only its own cells"))
    for (i in seq_along(cells)) {
      id <- ids[i]
      got <- results[[i]]
      label <- sprintf("%s %s (%s)", routine, id, got$message)
      if (id == "good" || id %in% entry$value) {
        expect_identical(got$outcome, "value", label = label)
      } else if (id %in% entry$refused) {
        expect_identical(got$outcome, "error", label = label)
      } else {
        expect_identical(got$outcome, "error", label = label)
        expect_true(grepl(paste0("`", cells[[i]]$name, "`"), got$message, fixed = TRUE),
                    label = label)
      }
    }
  })
}

test_that("good calls give what the kernels give", {
  expect_identical(sedalith:::kernel_dtweediep1(numeric(0), 1.2, 1, 1), numeric(0))
  expect_identical(sedalith:::kernel_dtweediep1(c(1, 2), 1.2, c(1, 2), 1),
                   c(sedalith:::kernel_dtweediep1(1, 1.2, 1, 1),
                     sedalith:::kernel_dtweediep1(2, 1.2, 2, 1)))
  expect_error(sedalith:::kernel_dtweediep1(1, numeric(0), 1, 1),
               "`p` must be a double vector of length at least 1, not a double vector of length 0")
  expect_error(sedalith:::kernel_Max(c(1, 2), 3L),
               "`n` must be a single integer between 0 and 2, not 3")
  expect_error(sedalith:::kernel_fact(13L), "`n` must be a single integer of at most 12, not 13")
  # The draws are those of the same calls before: R's generator in order.
  withr::local_preserve_seed()
  set.seed(3)
  x <- sedalith:::kernel_rtruncn(0, 1, 3L)
  set.seed(3)
  expect_identical(c(sedalith:::kernel_rtruncn(0, 1, 1L), sedalith:::kernel_rtruncn(0, 1, 2L)), x)
})
