#!/usr/bin/env bash
# Speed of veldrin-tool export for each kind of output, on a generated
# 1040-frame opening movie (130 s of movie), best of three runs each, in
# frames per second and as a multiple of real time; info as well. Goal for
# the lossless .mkv: under 2 s, at least 60 times real time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
tool="$build/veldrin-tool"
runs="${RUNS:-3}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

frames=1040
"$tool" sample opening "$tmp/opn.stm" --frames "$frames"
movie_ms="$(/usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["duration_ms"])' \
  < <("$tool" info "$tmp/opn.stm" --json))"
echo "movie: opening, $frames frames, $(awk -v ms="$movie_ms" 'BEGIN { printf "%.3f", ms / 1000 }') s"

now() { date +%s.%N; }

# Best time of the runs of one command, in seconds.
best() {
  local best="" start end took
  for _ in $(seq "$runs"); do
    rm -rf "$tmp/out" && mkdir "$tmp/out"
    start="$(now)"
    "$@" >/dev/null
    end="$(now)"
    took="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')"
    if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then
      best="$took"
    fi
  done
  echo "$best"
}

report() {
  local name="$1" seconds="$2"
  awk -v n="$name" -v s="$seconds" -v f="$frames" -v ms="$movie_ms" 'BEGIN {
    printf "%-16s %7.3f s  %7.0f frames/s  %6.1fx real time\n", n, s, f / s, ms / 1000 / s }'
}

for out in out.mkv out.mp4 out.wav pictures/; do
  seconds="$(best "$tool" export "$tmp/opn.stm" -o "$tmp/out/$out" -y)"
  report "export ${out#out}" "$seconds"
done
seconds="$(best "$tool" export "$tmp/opn.stm" -o "$tmp/out/out.mkv" --scale 3 -y)"
report "export .mkv x3" "$seconds"
seconds="$(best "$tool" info "$tmp/opn.stm")"
report "info" "$seconds"
