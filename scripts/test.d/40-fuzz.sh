# A short run of each fuzz target: arbitrary bytes as streams of every kind
# through the walk and the decoder, and as disc images and cue sheets through
# the disc layer (scripts/fuzz-long runs them for longer).
set -euo pipefail
cd "$VELDRIN_ROOT"
jobs="$JOBS"
[ "$jobs" -le 8 ] || jobs=8
# From the seeds alone each time, so that every run does the same amount of
# work: what longer runs learned holds walks that take seconds each.
for target in stream disc; do
  rm -rf "build-fuzz/fuzz-short-$target"
  JOBS="$jobs" FUZZ_WORK="build-fuzz/fuzz-short-$target" scripts/fuzz-long "$target" \
    "${FUZZ_SECONDS:-60}"
done
