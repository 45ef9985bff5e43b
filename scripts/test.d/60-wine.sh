# The Windows program under Wine: veldrin.exe, its zip, its installer and its test
# helper built from the same sources, then the tests in tests/wine, all in one session (Xvfb,
# Wine prefix and PulseAudio of their own, made and ended by the run). The
# sample movies come from the Linux build's veldrin-tool.
set -euo pipefail
cd "$VELDRIN_ROOT"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELDRIN_WERROR=ON >/dev/null
cmake --build build-win -j"$JOBS"
cmake --build build-win --target veldrin-installer veldrin-zip -j"$JOBS"
cmake -S . -B build -DVELDRIN_WERROR=ON >/dev/null
cmake --build build --target veldrin-tool -j"$JOBS"
/usr/bin/python3 tests/wine/run.py --build build-win --tool-build build --source .
