# The same sources as a 32-bit Windows program (the platform the player was
# written for). Built only: a 64-bit-only Wine runs nothing of it.
set -euo pipefail
cd "$VELDRIN_ROOT"
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DVELDRIN_WERROR=ON >/dev/null
cmake --build build-win32 -j"$JOBS"
i686-w64-mingw32-objdump -f build-win32/veldrin.exe | grep -q 'file format pei-i386'
echo "windows 32-bit build: build-win32/veldrin.exe"
