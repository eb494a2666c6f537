#!/usr/bin/env bash
# R CMD check of a built tarball with only the packages sedalith imports
# (and theirs) on the library path: the examples must run without any
# suggested package. Tests and the vignette need suggested packages
# (testthat, knitr), so they are left to the full check.
#   bash tools/check-hard-deps.sh sedalith_0.1.0.tar.gz
set -euo pipefail
tarball=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lib="$work/lib"
mkdir "$lib"
# The imports and everything they need, copied from where they are installed.
Rscript -e '
  source(file.path(commandArgs(TRUE)[2], "tools/dependencies.R"))
  setwd(commandArgs(TRUE)[2])
  imports <- description_packages()
  base <- rownames(installed.packages(priority = c("base", "recommended")))
  db <- installed.packages()
  deps <- tools::package_dependencies(imports, db = db, recursive = TRUE,
                                      which = c("Depends", "Imports", "LinkingTo"))
  need <- setdiff(unique(c(imports, unlist(deps))), base)
  for (p in need) file.copy(find.package(p), commandArgs(TRUE)[1], recursive = TRUE)
  cat("hard dependencies:", length(need), "packages\n")
' "$lib" "$root"
cd "$work"
status=0
R_LIBS="$lib" R_LIBS_USER="$work/none" R_LIBS_SITE="$work/none" \
  _R_CHECK_FORCE_SUGGESTS_=false \
  R CMD check --no-manual --ignore-vignettes --no-tests "$tarball" >"$work/check.log" 2>&1 || status=$?
log=sedalith.Rcheck/00check.log
verdict=$(grep '^Status:' "$log" 2>/dev/null || true)
if [ "$status" -ne 0 ] || [ -z "$verdict" ] || echo "$verdict" | grep -Eq 'ERROR|WARNING'; then
  tail -n 40 "$work/check.log"
  [ -f sedalith.Rcheck/sedalith-Ex.Rout ] && tail -n 30 sedalith.Rcheck/sedalith-Ex.Rout
  echo "check-hard-deps: the check with the imports alone failed" >&2
  exit 1
fi
echo "check-hard-deps: $verdict (imports only, examples run)"
