#!/usr/bin/env bash
# How long a rebuild takes after one source file changes: touches the file, rebuilds, and prints the
# median over several rounds. Given a second, baseline build directory (e.g. a checkout of an older
# commit, configured the same way), it times both in turn and prints the ratio, which stays
# meaningful on a noisy machine where the absolute figures do not.
#
#   bench/incremental_build.sh BUILD_DIR [BASELINE_BUILD_DIR] [--file src/coordinator/dictation_flow.cpp] [--rounds 5]
set -euo pipefail

file=src/coordinator/dictation_flow.cpp
rounds=5
dirs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --file) file="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    -h | --help) sed -n '2,8p' "$0"; exit 0 ;;
    *) dirs+=("$1"); shift ;;
  esac
done
[ ${#dirs[@]} -ge 1 ] && [ ${#dirs[@]} -le 2 ] || { echo "usage: $0 BUILD_DIR [BASELINE_BUILD_DIR]" >&2; exit 2; }

source_dir() {
  sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt"
}

now() { date +%s.%N; }

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

declare -A times
for dir in "${dirs[@]}"; do
  [ -f "$dir/CMakeCache.txt" ] || { echo "$dir is not a configured build directory" >&2; exit 2; }
  [ -f "$(source_dir "$dir")/$file" ] || { echo "$(source_dir "$dir")/$file does not exist" >&2; exit 2; }
  cmake --build "$dir" >/dev/null  # start from an up-to-date tree
  times[$dir]=""
done

for ((round = 1; round <= rounds; round++)); do
  for dir in "${dirs[@]}"; do
    touch "$(source_dir "$dir")/$file"
    start=$(now)
    CCACHE_DISABLE=1 cmake --build "$dir" >/dev/null
    seconds=$(echo "$(now) - $start" | bc)
    times[$dir]+="$seconds "
    printf 'round %d  %-40s %6.2f s\n' "$round" "$dir" "$seconds"
  done
done

medians=()
for dir in "${dirs[@]}"; do
  m=$(tr ' ' '\n' <<<"${times[$dir]}" | grep . | median)
  medians+=("$m")
  printf 'median  %-40s %6.2f s  (after touching %s)\n' "$dir" "$m" "$file"
done
if [ ${#dirs[@]} -eq 2 ]; then
  printf 'ratio   %s / %s = %.2f\n' "${dirs[0]}" "${dirs[1]}" "$(echo "${medians[0]} / ${medians[1]}" | bc -l)"
fi
