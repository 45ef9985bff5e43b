# A short run of the fuzz target: arbitrary bytes as streams of every kind
# through the walk and the decoder (scripts/fuzz-long runs it for longer).
set -euo pipefail
cd "$VELDRIN_ROOT"
jobs="$JOBS"
[ "$jobs" -le 8 ] || jobs=8
# From the seeds alone each time, so that every run does the same amount of
# work: what longer runs learned holds walks that take seconds each.
rm -rf build-fuzz/fuzz-short
JOBS="$jobs" FUZZ_WORK=build-fuzz/fuzz-short scripts/fuzz-long "${FUZZ_SECONDS:-60}"
