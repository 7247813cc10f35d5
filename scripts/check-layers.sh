#!/usr/bin/env bash
# check-layers.sh [root] [--verbose]: fails when an include runs up a layer
# or a forbidden include cycle is back; reports the other cycles.
set -euo pipefail
exec python3 "$(dirname "${BASH_SOURCE[0]}")/check_layers.py" "$@"
