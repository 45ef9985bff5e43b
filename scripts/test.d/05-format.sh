# The C and C++ sources as .clang-format lays them out: any file that
# clang-format would change fails the stage, and the file is named. Run
# `scripts/format` to lay them out.
set -euo pipefail
cd "$VELDRIN_ROOT"
git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every C and C++ source as .clang-format lays it out"
