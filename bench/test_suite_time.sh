#!/usr/bin/env bash
# Times the README's test command (scripts/test.sh) on two fresh clones of this repository, made
# one after the other on this machine. Both share one user cache folder that starts empty, so the
# first clone pays for everything (downloads, the whisper.cpp build, every compilation) and the
# second finds what the first left in the caches: the figure of interest is their ratio.
#
#   bench/test_suite_time.sh [WORKDIR]
#
# WORKDIR (default: a new folder under /tmp) receives the clones, the cache and the logs; it is
# kept. The Debian packages are installed machine-wide, so neither clone installs them. Clones
# HEAD of this checkout (commit first).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work=${1:-$(mktemp -d /tmp/tamberly-suite-time.XXXXXX)}
mkdir -p "$work"
export XDG_CACHE_HOME="$work/cache"
export npm_config_cache="$XDG_CACHE_HOME/npm"
unset TAMBERLY_BUILD_DIR TAMBERLY_CCACHE_DIR

run_clone() {
  local name=$1 dir="$work/$1" started
  rm -rf "$dir"
  git clone -q "$ROOT" "$dir"
  started=$SECONDS
  if ! "$dir/scripts/test.sh" >"$work/$name.log" 2>&1; then
    echo "scripts/test.sh failed in $dir (see $work/$name.log)" >&2
    tail -n 20 "$work/$name.log" >&2
  fi
  echo $((SECONDS - started))
}

first_s=$(run_clone first)
second_s=$(run_clone second)
phases() { grep -h '^\[test\] set-up' "$work/$1.log" | sed 's/^\[test\] //'; }
printf 'first clone:  %5d s  (%s)\n' "$first_s" "$(phases first)"
printf 'second clone: %5d s  (%s)\n' "$second_s" "$(phases second)"
awk -v a="$second_s" -v b="$first_s" 'BEGIN { printf "second / first: %.2f\n", a / b }'
echo "clones, cache and logs in $work"
