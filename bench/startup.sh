#!/usr/bin/env bash
# Start-up of veldrin-tool's commands beside a plain C++ program linking the
# same libraries (bench/startup.py prints the figures and the goal).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec /usr/bin/python3 "$root/bench/startup.py" --build "${BUILD:-$root/build}" --runs "${RUNS:-40}"
