#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the text parsers into tools/fuzz/out/:
#   fuzz_curve, fuzz_determinations, fuzz_samples, fuzz_depths.
#   bash tools/fuzz/build.sh
# Needs clang with its fuzzer runtime (Debian: clang, libclang-rt-dev).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
out="$here/out"
mkdir -p "$out"
CXX=${CXX:-clang++}
flags="-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
rinclude=$(R RHOME)/include
[ -d "$rinclude" ] || rinclude=/usr/share/R/include
sources="$src/host/token_reader.cpp $src/host/inputs.cpp $src/host/error.cpp
  $src/host/files.cpp $src/prediction/record.cpp $src/prediction/depths.cpp
  $here/r_stubs.cpp"
i=1
for name in curve determinations samples depths; do
  # shellcheck disable=SC2086
  "$CXX" $flags -I"$src" -I"$rinclude" -DR_NO_REMAP -DSEDALITH_FUZZ_FORMAT=$i \
    "$here/fuzz_parsers.cpp" $sources -o "$out/fuzz_$name"
  echo "built $out/fuzz_$name"
  i=$((i + 1))
done
