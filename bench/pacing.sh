#!/usr/bin/env bash
# Pacing of the real player for every kind (about four minutes; --quick: 25 s).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec /usr/bin/python3 "$root/bench/pacing.py" --build "${BUILD:-$root/build}" --source "$root" "$@"
