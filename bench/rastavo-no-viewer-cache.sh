#!/bin/sh
# rastavo with the display-list cache off, for side-by-side timings:
#   ../shared/tools/pagebench --bin bench/rastavo-no-viewer-cache.sh ...
here="$(cd "$(dirname "$0")/.." && pwd)"
exec "$here/build/release/rastavo" --disable_viewer_cache "$@"
