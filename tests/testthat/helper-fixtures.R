# Shared fixtures: the small cores, the 26006-row IntCal20 curve file and
# the checksums of the reference outputs of fixed-seed runs.

fixture <- function(...) test_path("fixtures", ...)

# The checksum of `name` in one of the md5 files of the fixtures:
# golden.md5 (the reference runs), chronology.md5 (fixed-seed sample
# files), prediction.md5 (fixed-seed predictions).
fixture_md5 <- function(name, list = "golden.md5") {
  lines <- readLines(fixture(list))
  sums <- sub(" .*$", "", lines)
  names(sums) <- sub("^[0-9a-f]+  ", "", lines)
  unname(sums[[name]])
}

golden_md5 <- function(name) fixture_md5(name, "golden.md5")

file_md5 <- function(path) unname(tools::md5sum(path))

# The byte-exact fixtures were recorded on x86_64 Linux (Debian 12, gcc 12,
# glibc's maths library, R 4.2). Their numbers go through exp(), log() and
# lgamma(), so another platform or maths library may differ in the last
# bit and print a digit otherwise: a failing checksum names the platform it
# ran on, so that such a difference is not taken for a fault of the code.
fixture_platform <- function() {
  sprintf(paste0("byte-exact fixture, recorded on x86_64-pc-linux-gnu with ",
                 "glibc's libm; this run: %s, R %s, %s. On another platform or ",
                 "maths library a difference may come from its floating point."),
          R.version$platform, getRversion(),
          paste(Sys.info()[c("sysname", "release")], collapse = " "))
}

# A checksum against its fixture, naming the platform when they differ.
expect_same_bytes <- function(md5, expected, label = "the file's checksum") {
  expect_identical(md5, expected, label = label, info = fixture_platform())
}

# Console text as capture.output() shows it, run times masked.
mask_times <- function(lines) {
  sub("^(Estimated time to finish is|Elapsed time in [a-z]+:).*$",
      "\\1 <time>", lines)
}

capture_console <- function(expr) {
  mask_times(utils::capture.output(invisible(expr)))
}

# Writes a determinations file from columns (ages and errors in years,
# depths in cm) and returns its path.
write_determinations <- function(age, error, depth = seq_along(age) * 10,
                                 lab = sprintf("T-%03d", seq_along(age)),
                                 thickness = 1, prior1 = 0.05, prior2 = 0.001,
                                 path = tempfile(fileext = ".txt"),
                                 header = "labID age error depth thickness prior1 prior2") {
  rows <- sprintf("%s %s %s %s %s %s %s", lab, format(age, scientific = FALSE, trim = TRUE),
                  error, depth, thickness, prior1, prior2)
  writeLines(c(header, rows), path)
  path
}

# The 26006-row curve file as two columns (kyr), row 1 being -5 years BP.
read_curve_file <- function(path = fixture("curve_intcal20_26k.txt")) {
  values <- matrix(scan(path, quiet = TRUE), ncol = 2, byrow = TRUE)
  list(radiocarbon = values[, 1], sd = values[, 2])
}
