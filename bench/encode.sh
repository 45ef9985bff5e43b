#!/usr/bin/env bash
# veldrin-tool encode: picture quality against FFmpeg's own 16-colour
# quantization, the sound's SNR, and speed as a multiple of real time
# (bench/encode.py prints the figures and the goals).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec /usr/bin/python3 "$root/bench/encode.py" --build "${BUILD:-$root/build}" --runs "${RUNS:-3}"
