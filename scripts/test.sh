#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test.
#   scripts/test.sh [extra ctest arguments, e.g. -L unit or -R Settings]
# Tests that need a desktop start a private one of their own (scripts/test-env.sh); the whole run
# happens inside one more, which keeps every test away from the user's folders, keyring and audio.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAMBERLY_BUILD_DIR:-$ROOT/build}"

started=$SECONDS
"$ROOT/scripts/setup-deps.sh"
setup_s=$((SECONDS - started))

# Our C and C++ sources keep the repository's style (.clang-format).
source_dirs=()
for dir in src speech vad tools tests bench; do [ -d "$ROOT/$dir" ] && source_dirs+=("$ROOT/$dir"); done
find "${source_dirs[@]}" \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | xargs -0 clang-format --dry-run -Werror

started=$SECONDS
cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD"
build_s=$((SECONDS - started))

jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS
status=0
"$ROOT/scripts/test-env.sh" ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j "$jobs" "$@" || status=$?
printf '[test] set-up %d s, build %d s, tests %d s\n' "$setup_s" "$build_s" "$((SECONDS - started))"
exit "$status"
