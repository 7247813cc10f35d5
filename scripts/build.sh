#!/usr/bin/env bash
# build.sh [release|debug] [target...]: configures (once) and builds into
# build/<mode>; every target unless some are named.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-release}"
case "$mode" in
  release) type=Release ;;
  debug) type=Debug ;;
  *) echo "usage: build.sh [release|debug] [target...]" >&2; exit 2 ;;
esac
shift $(( $# > 0 ? 1 : 0 ))
dir="$here/build/$mode"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "${KYV_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
