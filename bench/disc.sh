#!/usr/bin/env bash
# veldrin-tool on a 700 MB ISO 9660 image: the time of list (min, median,
# max of the runs) and the speed of extract from the cached image, in MB/s.
# The image holds about 300 MB of movies (an opening of 6000 frames, an
# ending of 5000 and an LMS movie of 10000) and a large data file; list takes
# each movie's duration from its size and reads none of their bytes. Goals:
# list within 0.3 s, extract at 200 MB/s or more. extract waits until its
# files are on disk, so it is set against its anchor in the same run: cp of
# the same files, already extracted, followed by sync; goal: a ratio near 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
tool="$build/veldrin-tool"
runs="${RUNS:-5}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/disc/FMV"
"$tool" sample opening "$tmp/disc/FMV/OPN.STM" --frames 6000
"$tool" sample ending "$tmp/disc/FMV/GOODEND.STM" --frames 5000
"$tool" sample lms "$tmp/disc/LIVE1.LMS" --frames 10000
movies="$(du -cb "$tmp"/disc/FMV/* "$tmp/disc/LIVE1.LMS" | tail -1 | cut -f1)"
# The rest of a 700 MB disc: game data, never read by list.
head -c $((700 * 1000 * 1000 - movies)) /dev/urandom > "$tmp/disc/DATA.BIN"
xorriso -as mkisofs -quiet --norock -o "$tmp/game.iso" "$tmp/disc" 2>/dev/null
rm -rf "$tmp/disc"
size="$(stat -c %s "$tmp/game.iso")"
echo "image: $(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1e6 }') MB, movies $(awk -v b="$movies" 'BEGIN { printf "%.1f", b / 1e6 }') MB"
cat "$tmp/game.iso" > /dev/null  # cached

now() { date +%s.%N; }

# min, median and max seconds of the runs of one command
times() {
  local all=() start end
  for _ in $(seq "$runs"); do
    rm -rf "$tmp/out"
    start="$(now)"
    "$@" >/dev/null
    end="$(now)"
    all+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
  done
  printf '%s\n' "${all[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[1], t[int((NR + 1) / 2)], t[NR] }'
}

read -r lmin lmed lmax < <(times "$tool" list "$tmp/game.iso")
echo "list: min ${lmin} s, median ${lmed} s, max ${lmax} s (goal: 0.3 s)"
read -r lmin lmed lmax < <(times "$tool" list "$tmp/game.iso" --all)
echo "list --all: min ${lmin} s, median ${lmed} s, max ${lmax} s"

read -r emin emed emax < <(times "$tool" extract "$tmp/game.iso" DATA.BIN -o "$tmp/out" -y)
bytes="$(( 700 * 1000 * 1000 - movies ))"
rate() { awk -v b="$bytes" -v t="$1" 'BEGIN { printf "%.0f", b / 1e6 / t }'; }
echo "extract DATA.BIN ($(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB): min $(rate "$emax") MB/s, median $(rate "$emed") MB/s, max $(rate "$emin") MB/s (goal: 200 MB/s)"
read -r emin emed emax < <(times "$tool" extract "$tmp/game.iso" -o "$tmp/out" -y)
bytes="$movies"
echo "extract of the movies ($(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB): median $(rate "$emed") MB/s"

# The anchor: the movies copied from a folder of them with cp, then sync
# (both measured, as extract's own wait for the disk is).
"$tool" extract "$tmp/game.iso" -o "$tmp/movies" -y >/dev/null
cp_sync() { mkdir -p "$tmp/out" && cp "$tmp"/movies/* "$tmp/out/" && sync; }
ratios=()
all_runs="$runs"
runs=1
for _ in $(seq "$all_runs"); do
  read -r c _ _ < <(times cp_sync)
  read -r e _ _ < <(times "$tool" extract "$tmp/game.iso" -o "$tmp/out" -y)
  ratios+=("$(awk -v e="$e" -v c="$c" 'BEGIN { printf "%.2f", e / c }')")
done
read -r rmin rmed rmax < <(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[1], t[int((NR + 1) / 2)], t[NR] }')
echo "extract of the movies / cp + sync of the same files: min ${rmin}, median ${rmed}, max ${rmax} (goal: about 1)"
