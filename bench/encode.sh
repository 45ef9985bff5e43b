#!/usr/bin/env bash
# veldrin-tool encode: picture quality, loudness, flicker, colours per frame,
# peak memory and speed, each beside an anchor from ffmpeg in the same run
# (bench/encode.py prints the figures and the goals). ONLY=pictures,loudness,...
# picks some; LONG="20 60" sets the two lengths whose peak memory is compared;
# CORES=0-3 runs the speed figures on those cores alone (taskset's list).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec /usr/bin/python3 "$root/bench/encode.py" --build "${BUILD:-$root/build}" --runs "${RUNS:-3}" \
  --only "${ONLY:-pictures,loudness,flicker,memory,speed}" --long-minutes ${LONG:-20 60} \
  --cores "${CORES:-}"
