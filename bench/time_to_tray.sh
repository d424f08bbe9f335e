#!/usr/bin/env bash
# Seconds from the README's trial line (`PELMIX_DATA_DIR=… PELMIX_SENSOR_REPLAY=… scripts/run`) in a fresh clone of
# this checkout's HEAD to the program's icon registered with the tray, on N cores (taskset: the build's nproc sees
# N), first with a cold compiler cache (an empty one of the run's own), then with it warm (a second fresh clone,
# same cache). Beside them, in the same run and on the same cores with a cold cache, what the run build took when it
# built every target (the test programs and benchmarks too): `scripts/build release` in a third fresh clone.
# Packages must be installed already (scripts/install-deps). Runs itself inside scripts/headless-desktop.
#   bench/time_to_tray.sh [--no-reference] [CORES...]     (default: 2 8)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ]; then exec "$root/scripts/headless-desktop" "$0" "$@"; fi
reference=1
[ "${1:-}" = --no-reference ] && { reference=0; shift; }
cores=("$@")
[ ${#cores[@]} -gt 0 ] || cores=(2 8)
work=$(mktemp -d /tmp/pelmix-time-to-tray.XXXXXX)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
cd "$root"
. tests/scripts/tray.sh
start_tray "$work" || exit 1

# Seconds from scripts/run in clone DIR to its icon in the tray, with cache CACHE on N cores; the program is ended.
to_tray() {
  local dir=$1 cache=$2 n=$3 start run item_seen
  git clone -q "$root" "$dir"
  start=$(date +%s%N)
  ( cd "$dir" && CCACHE_DIR="$cache" PELMIX_DATA_DIR="$dir.data" \
      PELMIX_SENSOR_REPLAY=tests/fixtures/recordings/four-taps.txt exec taskset -c "0-$((n - 1))" scripts/run \
      >"$dir.log" 2>&1 ) &
  run=$!
  item_seen() { registered_by "$run" | grep -q .; }
  if ! wait_for 36000 "$run" item_seen; then
    echo "no icon from scripts/run in $dir:" >&2; tail -n 20 "$dir.log" >&2; kill "$run" 2>/dev/null; return 1
  fi
  echo $(( ($(date +%s%N) - start) / 1000000 ))
  kill -TERM "$run"; wait "$run"
}

for n in "${cores[@]}"; do
  cache="$work/ccache-$n"
  mkdir -p "$cache"
  cold=$(to_tray "$work/clone-$n-cold" "$cache" "$n") || exit 1
  warm=$(to_tray "$work/clone-$n-warm" "$cache" "$n") || exit 1
  printf 'on %d cores: scripts/run to the tray icon %d.%d s with a cold compiler cache, %d.%d s with a warm one\n' \
    "$n" $((cold / 1000)) $((cold % 1000 / 100)) $((warm / 1000)) $((warm % 1000 / 100))
  if (( reference )); then
    git clone -q "$root" "$work/clone-$n-all"
    mkdir -p "$work/ccache-$n-all"
    start=$(date +%s%N)
    ( cd "$work/clone-$n-all" && CCACHE_DIR="$work/ccache-$n-all" taskset -c "0-$((n - 1))" scripts/build release \
        >"$work/all-$n.log" 2>&1 ) || { echo "the build of every target failed:" >&2; tail "$work/all-$n.log" >&2; }
    took=$(( ($(date +%s%N) - start) / 100000000 ))
    printf '  the same run, same cores, cold cache: the release build of every target took %d.%d s (%s targets)\n' \
      $((took / 10)) $((took % 10)) "$(grep -o '^\[[0-9]*/[0-9]*\]' "$work/all-$n.log" | tail -n1)"
  fi
  rm -rf "$work"/clone-$n-* "$cache" "$work/ccache-$n-all"
done
