#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test inside a private test desktop.
#   scripts/test.sh [extra ctest arguments, e.g. -L unit or -R Settings]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAMBERLY_BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/setup-deps.sh"

# Our C and C++ sources keep the repository's style (.clang-format).
source_dirs=()
for dir in src speech vad tools tests bench; do [ -d "$ROOT/$dir" ] && source_dirs+=("$ROOT/$dir"); done
find "${source_dirs[@]}" \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | xargs -0 clang-format --dry-run -Werror
cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD"

jobs=$(nproc 2>/dev/null || echo 2)
"$ROOT/scripts/test-env.sh" ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$jobs" "$@"
