#!/usr/bin/env bash
# Installs what is missing, builds the rastavo program in release mode and
# runs it with the given arguments. Only the program is built here; ./test.sh
# builds the tests and benchmarks.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/install-deps.sh" >&2
"$here/scripts/build.sh" release rastavo >&2
exec "$here/build/release/rastavo" "$@"
