#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
# Tests that need the shared PDF corpus look for it in $RASTAVO_CORPUS, else
# in ../shared/corpus beside the repository, and skip when it is absent.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" release
corpus="${RASTAVO_CORPUS:-$(cd "$here/.." && pwd)/shared/corpus}"
if [ ! -d "$corpus" ]; then
  echo "Note: no PDF corpus at $corpus; the tests that need it are skipped" \
       "(set RASTAVO_CORPUS to its folder to run them)."
fi
cd "$here/build/release"
# The tests' scratch folder (their TMPDIR) starts empty on every run.
rm -rf test-tmp && mkdir test-tmp
ctest --output-on-failure -j "$(nproc)" "$@"
