# A folder of the finished fits of fit_chronologies(..., cache =): one file
# per core, written as each fit comes back, so that a call stopped by a
# crash or an interrupt can be run again and fit only the cores still
# missing. Every file is written under a temporary name inside the folder
# and renamed into place, so a file under its own name is always whole.
# The manifest holds what the fits depend on (the settings, the cores in
# their order, the start of their random number streams and the version of
# the package); a call that differs in any of them is refused. The first
# call to put its manifest in place owns the folder, also among calls
# started at the same time.

chronology_cache_format <- 1L
chronology_cache_manifest <- "manifest.rds"

# Opens the cache in `folder` for a call, making it if need be, and
# returns the folder, the start of the cores' streams (drawn now for a new
# cache, kept from the first call otherwise) and the file of each core.
chronology_cache_open <- function(folder, settings, seed, cores) {
  if (!is.character(folder) || length(folder) != 1L || is.na(folder) ||
      !nzchar(folder)) {
    stop(paste0("`cache` must be the path of a folder for the fits (made if ",
                "it does not exist), or NULL for none."), call. = FALSE)
  }
  key <- list(format = chronology_cache_format,
              version = as.character(utils::packageVersion("sedalith")),
              seed = seed, settings = chronology_cache_settings(settings),
              cores = names(cores))
  manifest <- file.path(folder, chronology_cache_manifest)
  # Calls that open a new cache at the same time race to put their
  # manifest in place; one wins (chronology_cache_claim()), and the others
  # read its manifest as if it had been there before: they go on with its
  # streams if they are the same call, or are refused if they differ.
  # Another call's manifest comes before any of its fits, so a folder
  # found not empty is looked at again for one.
  start <- NULL
  for (attempt in 1:3) {
    if (file.exists(manifest)) {
      held <- chronology_cache_manifest_read(manifest, folder)
      chronology_cache_compare(held, key, folder)
      start <- held$start
      break
    }
    if (file.exists(folder) && !dir.exists(folder)) {
      stop(sprintf("`cache`: `%s` is a file, not a folder.", folder),
           call. = FALSE)
    }
    # A call stopped while it wrote the manifest leaves only its temporary
    # file: the folder still counts as empty.
    if (dir.exists(folder) &&
        length(setdiff(list.files(folder, all.files = TRUE, no.. = TRUE),
                       list.files(folder, pattern = "^[.]partial-",
                                  all.files = TRUE)))) {
      if (file.exists(manifest)) next
      stop(sprintf(paste0("`cache`: the folder `%s` is not empty and holds ",
                          "no fits of fit_chronologies(); give a new or an ",
                          "empty folder."), folder), call. = FALSE)
    }
    # Another call may make the folder in the meantime.
    if (!dir.exists(folder) &&
        !dir.create(folder, recursive = TRUE, showWarnings = FALSE) &&
        !dir.exists(folder)) {
      stop(sprintf(paste0("`cache`: can't create the folder `%s`; check ",
                          "that its parent exists and can be written to."),
                   folder), call. = FALSE)
    }
    drawn <- chronology_stream_start(seed)
    if (chronology_cache_claim(c(key, list(start = drawn)), manifest)) {
      start <- drawn
      break
    }
  }
  if (is.null(start)) {
    stop(sprintf(paste0("`cache`: the manifest of the folder `%s` keeps ",
                        "changing; is another program removing it? Give ",
                        "another folder."), folder), call. = FALSE)
  }
  files <- file.path(folder, sprintf("%04d-%s.rds", seq_along(cores),
                                     chronology_cache_name(names(cores))))
  list(folder = folder, start = start, files = files)
}

# The settings as fit_chronology() takes them, defaults filled in, so that
# a setting left out and one given at its default compare equal. The
# convergence check only warns and is left out, and so is the time limit
# of a run of fixed iterations, which it does not touch.
chronology_cache_settings <- function(settings) {
  defaults <- as.list(formals(fit_chronology))
  known <- setdiff(names(defaults), c("dates", "seed", "quiet", "check"))
  full <- lapply(stats::setNames(nm = known), function(name) {
    if (name %in% names(settings)) settings[[name]] else eval(defaults[[name]])
  })
  full$sampler <- chronology_sampler(full$sampler)
  run <- chronology_run_defaults[[full$sampler]]
  for (name in names(run)) {
    if (is.null(full[[name]])) full[[name]] <- run[[name]]
  }
  if (!identical(full$iterations, "auto") || full$sampler != "adaptive") {
    full$time_limit <- NULL
  }
  lapply(full, function(value) {
    if (is.numeric(value) && is.null(dim(value))) as.double(value) else value
  })
}

# Stops, saying what differs, unless the cache was made by the same call.
chronology_cache_compare <- function(held, key, folder) {
  differ <- character()
  if (!identical(held$version, key$version)) {
    differ <- sprintf("the version of sedalith (%s there, %s here)",
                      held$version, key$version)
  }
  if (!identical(held$seed, key$seed)) {
    shown <- function(seed) if (is.null(seed)) "none" else format(seed)
    differ <- c(differ, sprintf("`seed` (%s there, %s here)",
                                shown(held$seed), shown(key$seed)))
  }
  settings <- union(names(held$settings), names(key$settings))
  changed <- settings[!vapply(settings, function(name) {
    identical(held$settings[[name]], key$settings[[name]])
  }, logical(1))]
  if (length(changed)) {
    differ <- c(differ, sprintf("the setting%s %s",
                                if (length(changed) == 1L) "" else "s",
                                text_and(text_code(changed))))
  }
  if (!identical(held$cores, key$cores)) {
    differ <- c(differ, "the cores or their order")
  }
  if (length(differ)) {
    stop(sprintf(paste0("`cache`: the folder `%s` holds fits made with other ",
                        "settings: %s differ%s. Give another folder, or ",
                        "empty this one to start again."),
                 folder, text_and(differ),
                 if (length(differ) == 1L) "s" else ""), call. = FALSE)
  }
  invisible()
}

# A file name from a core's name: letters, digits, dots, dashes and
# underscores kept, anything else an underscore, at most 60 characters.
# The core's position, in front, keeps the names apart.
chronology_cache_name <- function(labels) {
  safe <- gsub("[^A-Za-z0-9._-]", "_", enc2utf8(labels), perl = TRUE)
  substr(safe, 1L, 60L)
}

# The fits already in the cache, by core number (NULL for those missing).
# A file that cannot be read counts as missing and is written again; one
# made from other dates than the core's stops the call.
chronology_cache_read <- function(store, cores) {
  lapply(seq_along(cores), function(i) {
    file <- store$files[[i]]
    if (!file.exists(file)) return(NULL)
    held <- tryCatch(readRDS(file), error = function(e) NULL)
    if (!is.list(held) || !inherits(held$fit, "sedalith_fit")) return(NULL)
    if (!identical(held$dates, chronology_cache_dates(cores[[i]]))) {
      stop(sprintf(paste0("`cache`: the fit of core `%s` in `%s` was made ",
                          "from other dates than those given now; give ",
                          "another folder, or empty this one to start ",
                          "again."), names(cores)[i], store$folder),
           call. = FALSE)
    }
    # A fit saved in the layout of an earlier version, in the current one.
    upgrade_sedalith_fit(held$fit)
  })
}

# Saves the fit of core i into the cache.
chronology_cache_save <- function(store, cores, i, fit) {
  chronology_cache_write(
    list(core = names(cores)[i], dates = chronology_cache_dates(cores[[i]]),
         fit = fit),
    store$files[[i]], sprintf("the fit of core `%s`", names(cores)[i]))
}

# A core's dates in a form that compares equal when read again from the
# same source, whatever kind of data frame holds them.
chronology_cache_dates <- function(dates) {
  dates <- as.list(as.data.frame(dates, stringsAsFactors = FALSE))
  lapply(dates, function(column) {
    if (is.factor(column)) as.character(column) else as.vector(column)
  })
}

# The manifest of a cache, or an error saying the folder is not a cache.
chronology_cache_manifest_read <- function(manifest, folder) {
  held <- tryCatch(readRDS(manifest), error = function(e) NULL)
  if (!is.list(held) || !identical(held$format, chronology_cache_format) ||
      is.null(held$start)) {
    stop(sprintf(paste0("`cache`: the manifest of the folder `%s` cannot ",
                        "be read as one of fit_chronologies(); give another ",
                        "folder, or empty this one to start again."),
                 folder), call. = FALSE)
  }
  held
}

# Puts the manifest `value` in place, whole, unless a manifest is there
# already: TRUE if it did, FALSE if another call's got there first. A hard
# link is made in one step and never replaces a file; on a file system
# without hard links the manifest is renamed into place, as before.
chronology_cache_claim <- function(value, manifest) {
  partial <- tempfile(sprintf(".partial-%d-", Sys.getpid()),
                      tmpdir = dirname(manifest), fileext = ".rds")
  on.exit(if (file.exists(partial)) unlink(partial), add = TRUE)
  chronology_cache_failure(tryCatch({
    saveRDS(value, partial)
    NULL
  }, error = conditionMessage, warning = conditionMessage),
  "the manifest", manifest)
  if (suppressWarnings(file.link(partial, manifest))) return(TRUE)
  if (file.exists(manifest)) return(FALSE)
  if (!file.rename(partial, manifest)) {
    chronology_cache_failure("it could not be renamed into place",
                             "the manifest", manifest)
  }
  TRUE
}

# Writes `value` to `file` under a temporary name in the same folder, then
# renames it into place; the temporary file is removed on every path.
chronology_cache_write <- function(value, file, what) {
  failed <- tryCatch({
    with_output_files(file, function(partial) saveRDS(value, partial))
    NULL
  }, error = conditionMessage, warning = conditionMessage)
  chronology_cache_failure(failed, what, file)
}

# Stops, saying why `what` could not be written to `file`, unless `failed`
# is NULL.
chronology_cache_failure <- function(failed, what, file) {
  if (is.null(failed)) return(invisible())
  stop(sprintf(paste0("`cache`: can't write %s to `%s` (%s); is the disk ",
                      "full, or the folder read-only? The fits saved ",
                      "before are kept."), what, file, failed),
       call. = FALSE)
}
