#!/bin/sh
# check.sh <convert program> <input> <word>: converts the input and checks
# that the PDF has pages and, unless the word is "-", that its text holds
# the word. Exits 77 (skipped) without pdftotext.
set -u
program=$1 input=$2 word=$3
command -v pdftotext >/dev/null 2>&1 && command -v pdfinfo >/dev/null 2>&1 || exit 77
out=${TMPDIR:-/tmp}/example-convert-$$-$(basename "$input").pdf
trap 'rm -f "$out"' EXIT
"$program" "$input" "$out" || { echo "conversion failed: $input"; exit 1; }
pages=$(pdfinfo "$out" | sed -n 's/^Pages: *//p')
[ "${pages:-0}" -ge 1 ] || { echo "no pages in the PDF of $input"; exit 1; }
[ "$word" = "-" ] && exit 0
pdftotext -q "$out" - | grep -q "$word" || { echo "\"$word\" not in the text of $input:"; pdftotext -q "$out" - | head -5; exit 1; }
