#!/usr/bin/env bash
# compare_conversions.sh <before-build> <after-build> <list>...
#
# Converts the files of the lists (bench/data/batch/*.txt: one input a line,
# relative to the list's folder) with two builds and compares, file by file,
# the text pdftotext finds and the page count pdfinfo gives. A build is a
# build folder (build/release), whose bench/convert_batch converts the whole
# list in one process, or else whose examples/convert converts one file a
# process. Prints one line a difference and a summary; exits with 1 when any
# file differs (also when one side converts it and the other does not).
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: compare_conversions.sh <before-build> <after-build> <list>..." >&2
  exit 2
fi
before="$1"
after="$2"
shift 2
work="$(mktemp -d "${TMPDIR:-/tmp}/compare_conversions.XXXXXX")"
trap 'rm -rf "$work"' EXIT

inputs=()
for list in "$@"; do
  folder="$(cd "$(dirname "$list")" && pwd)"
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%$'\r'}"
    case "$line" in '' | '#'*) continue ;; esac
    case "$line" in /*) inputs+=("$line") ;; *) inputs+=("$folder/$line") ;; esac
  done <"$list"
done

convert_all() {  # build outdir
  local build="$1" out="$2"
  mkdir -p "$out"
  if [ -x "$build/bench/convert_batch" ]; then
    "$build/bench/convert_batch" "$out" "${inputs[@]}" >"$out/log.txt" 2>&1 || true
  else
    for f in "${inputs[@]}"; do
      "$build/examples/convert" "$f" "$out/$(basename "$f").pdf" >>"$out/log.txt" 2>&1 || true
    done
  fi
}

convert_all "$before" "$work/before"
convert_all "$after" "$work/after"

same=0
differ=0
for f in "${inputs[@]}"; do
  name="$(basename "$f").pdf"
  a="$work/before/$name"
  b="$work/after/$name"
  if [ ! -f "$a" ] && [ ! -f "$b" ]; then
    same=$((same + 1))
    continue
  fi
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then
    echo "DIFFERS $name: converted by one build only"
    differ=$((differ + 1))
    continue
  fi
  pa="$(pdfinfo "$a" 2>/dev/null | awk '/^Pages:/{print $2}')"
  pb="$(pdfinfo "$b" 2>/dev/null | awk '/^Pages:/{print $2}')"
  if [ "$pa" != "$pb" ]; then
    echo "DIFFERS $name: $pa pages before, $pb after"
    differ=$((differ + 1))
    continue
  fi
  if ! cmp -s <(pdftotext -layout "$a" - 2>/dev/null) <(pdftotext -layout "$b" - 2>/dev/null); then
    echo "DIFFERS $name: text"
    differ=$((differ + 1))
    continue
  fi
  same=$((same + 1))
done
echo "$same identical, $differ different, of ${#inputs[@]} files"
[ "$differ" -eq 0 ]
