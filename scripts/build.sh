#!/usr/bin/env bash
# build.sh [release|debug]: configures (once) and builds into build/<mode>.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-release}"
case "$mode" in
  release) type=Release ;;
  debug) type=Debug ;;
  *) echo "usage: build.sh [release|debug]" >&2; exit 2 ;;
esac
dir="$here/build/$mode"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
