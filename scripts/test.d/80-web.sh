# The page in headless Chromium: its test build (the trace on) in
# build-web-test, the samples, pictures and exports from the Linux build's
# veldrin-tool. The screenshot stays in build-web-test/test-output.
set -euo pipefail
cd "$VELDRIN_ROOT"
cmake -S . -B build -DVELDRIN_WERROR=ON -DVELDRIN_TESTS=ON -DVELDRIN_BENCHMARKS=ON >/dev/null
cmake --build build -j"$JOBS" --target veldrin-tool >/dev/null
scripts/web-build build-web-test -DVELDRIN_WERROR=ON -DVELDRIN_WEB_TRACE=ON
page=build-web-test/web
echo "web: veldrin.wasm $(stat -c %s $page/veldrin.wasm) bytes, $(gzip -9 -c $page/veldrin.wasm | wc -c) gzipped (test build)"
/usr/bin/python3 tests/web/test_web.py --build build --web "$page" --out build-web-test/test-output
