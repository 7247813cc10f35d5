#!/usr/bin/env bash
# Installs what is missing, builds the rastavo program in release mode and
# runs it with the given arguments. Only the program is built here; ./test.sh
# builds the tests and benchmarks. The package check runs again only when the
# package list changed since it last passed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
stamp="$here/build/release/.deps-checked"
if [ ! -f "$stamp" ] || [ "$here/scripts/install-deps.sh" -nt "$stamp" ]; then
  "$here/scripts/install-deps.sh" >&2
  mkdir -p "$here/build/release"
  touch "$stamp"
fi
"$here/scripts/build.sh" release rastavo >&2
exec "$here/build/release/rastavo" "$@"
