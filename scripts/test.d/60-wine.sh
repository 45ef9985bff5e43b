# The Windows program under Wine: veldrin.exe and its test helper built from
# the same sources, then the tests in tests/wine, each in one shared session
# (Xvfb, Wine prefix and PulseAudio of their own, made and ended by the run).
set -euo pipefail
cd "$VELDRIN_ROOT"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELDRIN_WERROR=ON >/dev/null
cmake --build build-win -j"$JOBS"
/usr/bin/python3 tests/wine/run.py --build build-win --source .
