#!/usr/bin/env bash
# Builds the package's own C++ with warnings as errors and checks that the
# core's headers stand without R's:
#   bash tools/strict-build.sh
# 1. R CMD INSTALL of a copy of the checkout into a temporary library, with
#    -Wall -Wextra -Werror added (through a private Makevars file in
#    R_MAKEVARS_USER, so nothing else on the machine sees the flags);
# 2. every header below src/ other than the bindings' and host/'s two that
#    reach R (entry_guard.h, r_call.h) compiled on its own without R's
#    include folder: the core's interfaces take no R object.
# For developers and CI, not for users: another compiler's warnings may
# differ. Exits non-zero on the first warning or failure.
set -euo pipefail

cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. tools/copy-tree.sh
copy_tree "$work"

strict="-Wall -Wextra -Werror"
r_flags=$(R CMD config CXX17FLAGS)
cat >"$work/Makevars" <<MAKEVARS
CXX17FLAGS = $r_flags $strict
MAKEVARS
export R_MAKEVARS_USER="$work/Makevars"
mkdir "$work/lib"
if ! R CMD INSTALL --no-test-load --preclean --library="$work/lib" . \
    >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "strict-build: the build with $strict failed" >&2
  exit 1
fi
echo "strict-build: the package's C++ builds with $strict"

cxx=$(R CMD config CXX17)
status=0
for header in $(cd src && find kernels calibration chronology prediction host \
                  -name '*.h' | sort); do
  case "$header" in
    host/entry_guard.h | host/r_call.h) continue ;;
  esac
  if ! echo "#include \"$header\"" |
      $cxx -std=gnu++17 $strict -fsyntax-only -I src -x c++ - 2>"$work/header.log"; then
    echo "strict-build: src/$header does not stand without R's headers:" >&2
    cat "$work/header.log" >&2
    status=1
  fi
done
if [ "$status" -ne 0 ]; then exit "$status"; fi
echo "strict-build: the core's headers stand without R's headers"
