#!/usr/bin/env bash
# Seeks of the real player on a 5,000-frame movie (about a minute).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec /usr/bin/python3 "$root/bench/seek.py" --build "${BUILD:-$root/build}" --source "$root" "$@"
