# A short run of the fuzz target: arbitrary bytes as streams of every kind
# through the walk and the decoder (scripts/fuzz-long runs it for longer).
set -euo pipefail
cd "$VELDRIN_ROOT"
jobs="$JOBS"
[ "$jobs" -le 8 ] || jobs=8
JOBS="$jobs" scripts/fuzz-long "${FUZZ_SECONDS:-60}"
