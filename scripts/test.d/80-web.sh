# The page in headless Chromium: its test build (the trace on) in
# build-web-test, the samples, pictures and exports from the Linux build's
# veldrin-tool; axe-core from the npm registry for the accessibility check.
# The screenshot stays in build-web-test/test-output.
set -euo pipefail
cd "$VELDRIN_ROOT"
cmake -S . -B build -DVELDRIN_WERROR=ON -DVELDRIN_TESTS=ON -DVELDRIN_BENCHMARKS=ON >/dev/null
cmake --build build -j"$JOBS" --target veldrin-tool >/dev/null
scripts/web-build build-web-test -DVELDRIN_WERROR=ON -DVELDRIN_WEB_TRACE=ON
page=build-web-test/web
echo "web: veldrin.wasm $(stat -c %s $page/veldrin.wasm) bytes, $(gzip -9 -c $page/veldrin.wasm | wc -c) gzipped (test build)"
# The accessibility check, from the npm registry.
npm install --silent --no-audit --no-fund --prefix build-web-test/npm axe-core@4.14.1 >/dev/null
/usr/bin/python3 tests/web/test_web.py --build build --web "$page" --out build-web-test/test-output \
  --axe build-web-test/npm/node_modules/axe-core/axe.min.js
