# The Linux build with its unit and end-to-end tests.
set -euo pipefail
cd "$VELDRIN_ROOT"
cmake -S . -B build -DVELDRIN_WERROR=ON -DVELDRIN_TESTS=ON -DVELDRIN_BENCHMARKS=ON >/dev/null
cmake --build build -j"$JOBS"
ctest --test-dir build --output-on-failure -j"$JOBS"
