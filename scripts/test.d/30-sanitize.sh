# The unit and end-to-end tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan). Any report fails the stage:
# - every report ends its process with SIGABRT, which no test takes for one of
#   the player's exit codes;
# - AddressSanitizer's and LeakSanitizer's reports also go to files of their
#   own under build-asan/sanitizer-reports, so even one from a process whose
#   exit no test looks at fails the stage;
# - UndefinedBehaviorSanitizer writes to stderr only (GCC's runtime ignores
#   log_path beside AddressSanitizer), so the stage also looks for its
#   reports in the output of every test.
#
# Leaks: LeakSanitizer runs when a process ends normally, so it checks the
# unit tests, the tools and the probes. The player itself ends through _exit,
# where it does not run; what the player keeps until then is reachable from its
# globals by design and would not count as a leak anyway.
#
# Reports from inside the SDL, X11 and font libraries, and only those, go in
# tests/sanitize/*.supp.
set -euo pipefail
cd "$VELDRIN_ROOT"
cmake -S . -B build-asan -DVELDRIN_WERROR=ON -DVELDRIN_SANITIZE=ON -DVELDRIN_TESTS=ON -DVELDRIN_BENCHMARKS=ON >/dev/null
cmake --build build-asan -j"$JOBS"

reports="$VELDRIN_ROOT/build-asan/sanitizer-reports"
supp="$VELDRIN_ROOT/tests/sanitize"
rm -rf "$reports"
mkdir -p "$reports"
common="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="$common:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="$common:suppressions=$supp/ubsan.supp"
# A suppressed leak is no report: no list of the suppressions used either.
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"

status=0
ctest --test-dir build-asan --output-on-failure -j"$JOBS" || status=1
output=build-asan/Testing/Temporary/LastTest.log
if grep -E -n 'runtime error:|ERROR: [A-Za-z]*Sanitizer|WARNING: [A-Za-z]*Sanitizer' "$output" >&2; then
  echo "sanitizer reports in the test output ($output)" >&2
  status=1
fi
if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "==== sanitizer report $(basename "$report")" >&2
    cat "$report" >&2
  done
  status=1
fi
exit "$status"
