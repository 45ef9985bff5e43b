# The packages: what scripts/setup would install for each purpose, then the
# Debian package of the Linux build, checked by each ecosystem's own tools
# and opened through the desktop's file types under Xvfb. (The Windows
# installer is tested under Wine, in 60-wine.sh.)
set -euo pipefail
cd "$VELDRIN_ROOT"
/usr/bin/python3 tests/package/test_setup.py --source .
cmake -S . -B build -DVELDRIN_WERROR=ON -DVELDRIN_TESTS=ON -DVELDRIN_BENCHMARKS=ON >/dev/null
cmake --build build -j"$JOBS"
rm -rf build/package
(cd build && cpack -G DEB >/dev/null)
deb="$(ls build/package/veldrin_*_amd64.deb)"
/usr/bin/python3 tests/package/test_deb.py --deb "$deb" --source .
/usr/bin/python3 tests/package/test_desktop.py --deb "$deb"
