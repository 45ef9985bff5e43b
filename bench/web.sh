#!/usr/bin/env bash
# Pacing of the page in headless Chromium: a 16-second opening, RUNS times
# (3), on the page's test build in build-web-test (about a minute).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target veldrin-tool >/dev/null
"$root/scripts/web-build" "$root/build-web-test" -DVELDRIN_WEB_TRACE=ON
exec /usr/bin/python3 "$root/bench/web.py" --build "$build" --web "$root/build-web-test/web" \
  --runs "${RUNS:-3}" "$@"
