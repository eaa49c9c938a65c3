#!/usr/bin/env bash
# Runs the timing-sensitive tests round after round while every core is kept busy, then prints how
# often each test failed. A test that passes here passes on a busy CI machine.
#
#   scripts/stress-tests.sh [ROUNDS] [LABELS] [extra ctest arguments, e.g. -R Shell]
#
# ROUNDS defaults to 5. LABELS is a ctest label expression, by default 'desktop|ui|e2e|timing'
# (timing marks the unit tests with threads or timers). The load is stress-ng with
# STRESS_WORKERS CPU workers (default: twice the cores). Uses the build of scripts/test.sh
# (TAMBERLY_BUILD_DIR, default build/); the logs of every round stay in BUILD/stress-logs/.
# Exits with 1 when any test failed in any round.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAMBERLY_BUILD_DIR:-$ROOT/build}"

rounds=${1:-5}
labels=${2:-'desktop|ui|e2e|timing'}
shift $(($# < 2 ? $# : 2))
cores=$(nproc 2>/dev/null || echo 2)
workers=${STRESS_WORKERS:-$((2 * cores))}

[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [ROUNDS] [LABELS] [ctest arguments]" >&2; exit 2; }
[ -f "$BUILD/CTestTestfile.cmake" ] || { echo "no build in $BUILD: run scripts/test.sh first" >&2; exit 2; }
command -v stress-ng >/dev/null || { echo "stress-ng is missing: run scripts/setup-deps.sh" >&2; exit 2; }

logs="$BUILD/stress-logs"
rm -rf "$logs"
mkdir -p "$logs"

stress-ng --cpu "$workers" --quiet >/dev/null 2>&1 &
stress_pid=$!
trap 'kill "$stress_pid" 2>/dev/null; wait "$stress_pid" 2>/dev/null' EXIT

for ((round = 1; round <= rounds; round++)); do
  printf '[stress] round %d of %d (labels %s, %d load workers, load %s)\n' "$round" "$rounds" "$labels" \
    "$workers" "$(cut -d' ' -f1 /proc/loadavg)"
  "$ROOT/scripts/test-env.sh" ctest --test-dir "$BUILD" -L "$labels" -j "$cores" --output-on-failure \
    --output-junit "$logs/round-$round.xml" "$@" >"$logs/round-$round.log" 2>&1 || true
  grep -E '^[0-9]+% tests passed' "$logs/round-$round.log" || tail -n 3 "$logs/round-$round.log"
done

/usr/bin/python3 - "$logs" "$rounds" <<'PY'
import glob, sys, xml.etree.ElementTree as ET
logs, rounds = sys.argv[1], int(sys.argv[2])
runs, failures = {}, {}
for path in sorted(glob.glob(f"{logs}/round-*.xml")):
    for case in ET.parse(path).getroot().iter("testcase"):
        status = case.get("status", "run")
        if status in ("notrun", "disabled"):
            continue
        name = case.get("name")
        runs[name] = runs.get(name, 0) + 1
        if status == "fail" or case.find("failure") is not None:
            failures[name] = failures.get(name, 0) + 1
width = max([len(n) for n in runs] + [4])
print(f"\n{'test':<{width}}  failures/rounds")
for name in sorted(runs, key=lambda n: (-failures.get(n, 0), n)):
    print(f"{name:<{width}}  {failures.get(name, 0)}/{runs[name]}")
failed = sum(failures.values())
print(f"\n{len(runs)} tests, {rounds} rounds: {failed} failures in {len(failures)} tests")
sys.exit(1 if failed else 0)
PY
