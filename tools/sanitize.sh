#!/usr/bin/env bash
# Builds the package with AddressSanitizer and UndefinedBehaviorSanitizer
# into a private library and runs the whole test suite against that build.
#   bash tools/sanitize.sh [filter]
# Any sanitizer report stops R with an error, which fails the run.
# Needs gcc with libasan and libubsan. Not part of .ci/run: it takes several
# times as long as the plain suite.
set -euo pipefail

cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. tools/copy-tree.sh
copy_tree "$work"

# A user Makevars of our own: the flags reach every compile and the link
# of the package's shared library, and nothing else on this machine.
flags="-g -O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cat >"$work/Makevars" <<MAKEVARS
CXX17FLAGS = $flags
CXXFLAGS = $flags
CFLAGS = $flags
LDFLAGS = -fsanitize=address,undefined
MAKEVARS
export R_MAKEVARS_USER="$work/Makevars"

asan=$(gcc -print-file-name=libasan.so)
ubsan=$(gcc -print-file-name=libubsan.so)
if [ ! -e "$asan" ] || [ ! -e "$ubsan" ]; then
  echo "gcc has no libasan/libubsan here" >&2
  exit 1
fi

# R itself is not instrumented: the runtime must be loaded before it, and
# R's deliberate leaks (its heap lives until exit) are not reported.
# abort_on_error makes a report end the process with a non-zero status even
# where R would catch the signal.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The test runner builds the package (with the Makevars above) in its own
# private library, then runs the suite; the preload reaches the compilers
# too (harmless) and the child sessions of the interrupt tests.
log="$work/tests.log"
status=0
LD_PRELOAD="$asan" Rscript tools/run-tests.R "$@" 2>&1 | tee "$log" || status=$?
if grep -Eq "ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer" "$log"; then
  echo "sanitize: sanitizer reports above" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize: the test run failed (exit $status)" >&2
  exit "$status"
fi
echo "sanitize: clean"
