#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Tamberly. Arguments are passed to the program.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAMBERLY_BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/setup-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" --target tamberly
exec "$BUILD/tamberly" "$@"
