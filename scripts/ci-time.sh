#!/usr/bin/env bash
# ci-time.sh: how long .ci/run takes on a small machine, from a fresh clone.
# Clones the current commit into a temporary folder and runs .ci/run there
# on two cores (taskset -c 0,1, two build jobs) with an empty compiler cache
# of its own; then runs it again in a second clone, in another folder, with
# the cache the first one filled. Prints both times and the second run's
# cache hit rate.
#   KYV_CI_CORES   the cores to run on (default 0,1)
#   KYV_BUILD_JOBS the build jobs (default 2)
#   KYV_CI_TIME_DIR where the temporary folder goes (default $TMPDIR or /tmp)
#   KYV_CI_TIME_KEEP=1 keeps the clones (the logs are always kept)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cores="${KYV_CI_CORES:-0,1}"
jobs="${KYV_BUILD_JOBS:-2}"
rev="$(git -C "$here" rev-parse HEAD)"
work="$(mktemp -d "${KYV_CI_TIME_DIR:-${TMPDIR:-/tmp}}/ci-time.XXXXXX")"
cache="$work/ccache"
mkdir -p "$cache"
# The corpus the tests read lies beside the repository: each clone gets the
# same neighbour.
shared="$(cd "$here/.." && pwd)/shared"

# run <name>: clones into $work/<name>/rastavo and times .ci/run there.
run() {
  local dir="$work/$1"
  mkdir -p "$dir"
  [ -d "$shared" ] && ln -s "$shared" "$dir/shared"
  git clone --quiet --no-checkout "$here" "$dir/rastavo"
  git -C "$dir/rastavo" checkout --quiet --detach "$rev"
  CCACHE_DIR="$cache" ccache --zero-stats >/dev/null
  local start end rc=0
  start=$(date +%s)
  (cd "$dir/rastavo" && CCACHE_DIR="$cache" KYV_BUILD_JOBS="$jobs" taskset -c "$cores" .ci/run) \
    >"$work/$1.log" 2>&1 || rc=$?
  end=$(date +%s)
  CCACHE_DIR="$cache" ccache --show-stats >"$work/$1.ccache" 2>&1 || true
  local hits
  hits=$(grep -m1 -E '^ *Hits:' "$work/$1.ccache" | sed 's/^ *//' || true)
  printf '%-5s %3d min %02d s  exit %d  cache %s  (log %s)\n' "$1" $(((end - start) / 60)) \
    $(((end - start) % 60)) "$rc" "${hits:-?}" "$work/$1.log"
  if [ "${KYV_CI_TIME_KEEP:-0}" != 1 ]; then rm -rf "$dir"; fi
}

echo "commit $rev on cores $cores with $jobs build jobs, in $work"
run cold
run warm
