#!/usr/bin/env bash
# The GStreamer plugin's decoding and seeking speed (bench/gst.py).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec /usr/bin/python3 "$root/bench/gst.py" --build "${BUILD:-$root/build}"
