# The same sources as a Windows program, cross-compiled with mingw-w64.
set -euo pipefail
cd "$VELDRIN_ROOT"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVELDRIN_WERROR=ON >/dev/null
cmake --build build-win -j"$JOBS"
test -f build-win/veldrin.exe
echo "windows build: build-win/veldrin.exe"
