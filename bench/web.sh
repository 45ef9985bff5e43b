#!/usr/bin/env bash
# Pacing and CPU of the page in headless Chromium beside the desktop
# player's and the browser's own anchors: a 16-second opening, RUNS times
# (3, each run with its two desktop players, the page on both sound paths
# and the anchors: about 115 s), on the page's test build in build-web-test,
# then the memory after replacements.
# --plain-host: served without cross-origin isolation.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target veldrin-tool veldrin >/dev/null
"$root/scripts/web-build" "$root/build-web-test" -DVELDRIN_WEB_TRACE=ON
exec /usr/bin/python3 "$root/bench/web.py" --build "$build" --web "$root/build-web-test/web" \
  --runs "${RUNS:-3}" --memory "$@"
