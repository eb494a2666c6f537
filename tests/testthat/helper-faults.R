# Faults set up for real: small file systems, file-size limits, read-only
# folders and comma-decimal locales, each where the platform allows it.

# Runs `fun(...)` in a fresh Rscript process started by the shell after
# the shell commands `prefix` (such as "ulimit -f 64"), with the package
# from this session's library, and returns what `fun` returned, or
# list(died = the exit status, output = its last lines) when the process
# ended without a result.
rscript_under <- function(prefix, fun, args = list(), env = character()) {
  # Closures travel without the test's environment.
  environment(fun) <- globalenv()
  args <- lapply(args, function(a) {
    if (is.function(a)) environment(a) <- globalenv()
    a
  })
  folder <- withr::local_tempdir("sedalith-child-")
  job <- file.path(folder, "job.rds")
  result <- file.path(folder, "result.rds")
  saveRDS(list(fun = fun, args = args, lib = .libPaths(), result = result), job)
  script <- file.path(folder, "job.R")
  writeLines(c(
    sprintf("job <- readRDS(%s)", deparse(job)),
    ".libPaths(job$lib)",
    "suppressPackageStartupMessages(library(sedalith))",
    "options(sedalith.check = FALSE)",
    "value <- do.call(job$fun, job$args)",
    "saveRDS(value, job$result)"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  command <- sprintf("%s; exec %s --vanilla %s", prefix, shQuote(rscript),
                     shQuote(script))
  log <- file.path(folder, "output.txt")
  status <- withr::with_envvar(env, system2("sh", c("-c", shQuote(command)),
                                            stdout = log, stderr = log))
  if (!file.exists(result)) {
    return(list(died = status, output = utils::tail(readLines(log), 20)))
  }
  readRDS(result)
}

# The condition message of `expr`, or "no error".
error_of <- function(expr) {
  tryCatch({
    expr
    "no error"
  }, error = conditionMessage)
}

# A folder on a tmpfs of `size` (such as "64k"), unmounted when the calling
# test ends; skips where it cannot be mounted (not root, not Linux, no
# permission in this container).
local_small_disk <- function(size = "64k", options = "", envir = parent.frame()) {
  skip_on_os(c("windows", "mac", "solaris"))
  if (!identical(unname(Sys.info()[["effective_user"]]), "root") ||
      !nzchar(Sys.which("mount"))) {
    skip("mounting a small file system needs root")
  }
  folder <- tempfile("sedalith-disk-")
  dir.create(folder)
  opts <- paste0("size=", size, if (nzchar(options)) paste0(",", options))
  status <- suppressWarnings(system2("mount", c("-t", "tmpfs", "-o", opts,
                                                "tmpfs", folder),
                                     stdout = FALSE, stderr = FALSE))
  if (!identical(status, 0L)) {
    unlink(folder, recursive = TRUE)
    skip("a tmpfs cannot be mounted here")
  }
  withr::defer({
    system2("umount", folder, stdout = FALSE, stderr = FALSE)
    unlink(folder, recursive = TRUE)
  }, envir = envir)
  folder
}

# Makes `folder` read-only for this process, also for root (by mounting it
# read-only over itself); returns a function that undoes it, or NULL where
# neither works. Runs in the process whose folder it is.
make_read_only <- function(folder) {
  Sys.chmod(folder, "0555")
  if (file.access(folder, 2) != 0) return(function() Sys.chmod(folder, "0755"))
  Sys.chmod(folder, "0755")
  mount <- Sys.which("mount")
  if (!nzchar(mount)) return(NULL)
  ok <- identical(suppressWarnings(system2(mount, c("--bind", folder, folder),
                                           stdout = FALSE, stderr = FALSE)), 0L)
  if (!ok) return(NULL)
  undo <- function() system2("umount", folder, stdout = FALSE, stderr = FALSE)
  ok <- identical(suppressWarnings(system2(mount, c("-o", "remount,ro,bind",
                                                    folder, folder),
                                           stdout = FALSE, stderr = FALSE)), 0L)
  if (!ok || file.access(folder, 2) == 0) {
    undo()
    return(NULL)
  }
  undo
}

# A locale whose decimal point is a comma, as the environment variables a
# child process needs to set it (LOCPATH for one built here), or NULL.
# Looks for an installed one, else builds de_DE.UTF-8 with localedef.
comma_locale <- local({
  found <- NULL
  function() {
    if (!is.null(found)) return(if (isFALSE(found)) NULL else found)
    found <<- FALSE
    skip_on_os("windows")
    probe <- function(name, env = character()) {
      code <- sprintf(paste0("invisible(suppressWarnings(Sys.setlocale(",
                             "'LC_NUMERIC', '%s'))); cat(Sys.localeconv()",
                             "[['decimal_point']])"), name)
      out <- withr::with_envvar(env, suppressWarnings(system2(
        file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(code)),
        stdout = TRUE, stderr = FALSE)))
      identical(out, ",")
    }
    for (name in c("de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8",
                   "es_ES.UTF-8", "it_IT.UTF-8")) {
      if (probe(name)) return(found <<- list(name = name, env = character()))
    }
    localedef <- Sys.which("localedef")
    if (!nzchar(localedef) || !file.exists("/usr/share/i18n/locales/de_DE")) {
      return(NULL)
    }
    folder <- file.path(tempdir(), "sedalith-locales")
    dir.create(folder, showWarnings = FALSE)
    suppressWarnings(system2(localedef, c("-i", "de_DE", "-f", "UTF-8",
                                          file.path(folder, "de_DE.UTF-8")),
                             stdout = FALSE, stderr = FALSE))
    env <- c(LOCPATH = folder)
    if (probe("de_DE.UTF-8", env)) {
      return(found <<- list(name = "de_DE.UTF-8", env = env))
    }
    NULL
  }
})
