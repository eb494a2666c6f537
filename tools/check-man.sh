#!/usr/bin/env bash
# Checks that man/ and NAMESPACE are what roxygen2 makes of the comments in
# R/: runs roxygen2::roxygenise() on a copy of the checkout and compares.
# Exits non-zero, showing the differences, when they differ; regenerate
# with Rscript -e 'roxygen2::roxygenise()' and commit the pages.
#   bash tools/check-man.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. tools/copy-tree.sh
copy_tree "$work"
export MAKEFLAGS="-j$(nproc 2>/dev/null || echo 2)"
if ! Rscript -e 'roxygen2::roxygenise()' >"$work/roxygen.log" 2>&1; then
  tail -n 30 "$work/roxygen.log"
  echo "check-man: roxygen2 failed" >&2
  exit 1
fi
status=0
diff -ru "$root/man" man || status=1
diff -u "$root/NAMESPACE" NAMESPACE || status=1
if [ "$status" -ne 0 ]; then
  echo "check-man: man/ or NAMESPACE differs from what roxygen2 makes of R/;" \
       "run Rscript -e 'roxygen2::roxygenise()' and commit the result" >&2
  exit 1
fi
echo "check-man: man/ and NAMESPACE are what roxygen2 makes of R/"
