#!/usr/bin/env bash
# Installs what is missing, builds rastavo in release mode and runs it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" release >&2
exec "$here/build/release/rastavo" "$@"
