#!/usr/bin/env bash
# Runs a short calibration, chronology fit and prediction under valgrind's
# memcheck, with the package installed in a private library.
#   bash tools/valgrind.sh
# Exits non-zero when memcheck reports an error (invalid read or write, use
# of an uninitialised value, a bad free). Leaks are not checked: R keeps its
# heap until exit by design. Not part of .ci/run: it takes a few minutes.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$(pwd)
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. tools/copy-tree.sh
copy_tree "$work"

mkdir "$work/lib"
if ! R CMD INSTALL --no-test-load --preclean --library="$work/lib" . \
    >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  exit 1
fi

cat >"$work/run.R" <<RSCRIPT
.libPaths(c("$work/lib", .libPaths()))
library(sedalith)
dir <- tempfile("valgrind")
dir.create(dir)
curve <- "$root/tests/testthat/fixtures/curve_intcal20_26k.txt"
dets <- file.path(dir, "dets.txt")
writeLines(c("labID age error depth thickness prior1 prior2",
             "A-1 1000 30 10 1 0.05 0.001",
             "A-2 2000 30 40 1 0.05 0.001",
             "A-3 3500 40 80 1 0.05 0.001"), dets)
set.seed(1)
cal <- file.path(dir, "calibrated.txt")
run_calibrate(curve, dets, cal, 1, quiet = TRUE)
stopifnot(length(readLines(cal)) == 89999)
samples <- file.path(dir, "samples.txt")
run_sedalith(curve, dets, samples, 3, iterations = 300, burn_in = -1,
             report_interval = 100, thinning = 3, quiet = TRUE)
stopifnot(length(readLines(samples)) == 100)
depths <- file.path(dir, "depths.txt")
writeLines(as.character(seq(0, 100, by = 5)), depths)
ages <- file.path(dir, "ages.txt")
outliers <- file.path(dir, "outliers.txt")
run_predict(samples, dets, ages, 3, depths, 21, 100, -0.07, outliers,
            quiet = TRUE)
stopifnot(length(readLines(ages)) == 100)
# An error path of each entry point as well: unwinding and closing files.
for (f in list(
  function() .C("calibrate", dets, dets, ages, 3L, PACKAGE = "sedalith"),
  function() .C("sedalith", curve, dets, samples, 3L, 10L, 0L, 1L, 0L,
                PACKAGE = "sedalith"),
  function() .C("predict", samples, dets, ages, 3L, dets, 21L, 100L, 0,
                outliers, PACKAGE = "sedalith"))) {
  stopifnot(inherits(try(utils::capture.output(f()), silent = TRUE),
                     "try-error"))
}
# An R error inside the core's own R calls (an allocation that fails):
# R's jump waits until the core has unwound.
for (f in list(function() stop("fails"), function() numeric(2^52))) {
  stopifnot(inherits(try(.Call("sl_unwind_probe", f, PACKAGE = "sedalith"),
                         silent = TRUE), "try-error"))
}
cat("valgrind run: done\n")
RSCRIPT

status=0
R -d "valgrind --error-exitcode=1 --leak-check=no --track-origins=yes" \
  --vanilla --no-echo -f "$work/run.R" 2>&1 | tee "$work/valgrind.log" ||
  status=$?
grep "ERROR SUMMARY" "$work/valgrind.log" || true
if [ "$status" -ne 0 ]; then
  echo "valgrind: errors or a failed run (exit $status)" >&2
  exit "$status"
fi
echo "valgrind: clean"
