#!/usr/bin/env bash
# Speed of veldrin-tool export for each kind of output, beside FFmpeg writing
# the same frames and sound (bench/export.py prints the figures and goals).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec /usr/bin/python3 "$root/bench/export.py" --build "${BUILD:-$root/build}" --runs "${RUNS:-5}"
