#!/usr/bin/env bash
# The README's commands as a user runs them, in the checkout this script is in, inside the private headless desktop
# (scripts/headless-desktop runs it) with a tray: Debian's StatusNotifierItem watcher and a host, a bar along the top.
#  1. The trial line, `PELMIX_DATA_DIR=… PELMIX_SENSOR_REPLAY=tests/fixtures/recordings/four-taps.txt scripts/run`:
#     scripts/run builds the release build's program and starts it; the program registers its icon with the tray,
#     writes its status file and counts a tap of the recording; SIGTERM ends it with status 0 and nothing of it
#     left running. `scripts/run --version` passes its argument on: the program prints its version.
#  2. The release commands in their order: keygen, configuring the release build with the public key, building it,
#     `cmake --install` into a folder named Pelmix.app, package and verify (with the build's key and with
#     --public-key); each makes what the README says it makes. The release build's key is set back to none at the
#     end, so the checkout's next scripts/run builds a program without it again.
#   scripts/headless-desktop tests/scripts/readme-commands.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d /tmp/pelmix-readme.XXXXXX)
pids=()
keyed=0
cleanup() {
  local i
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[$i]}" 2>/dev/null; wait "${pids[$i]}" 2>/dev/null; done
  if (( keyed )); then cmake --preset release -DPELMIX_UPDATE_PUBLIC_KEY= >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok   $*"; }

. tests/scripts/tray.sh

# Processes whose environment names the data folder: the program, and anything it left behind.
processes_of() {
  grep -lsz -- "PELMIX_DATA_DIR=$1" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
}

start_tray "$work" || { fail "no tray"; exit 1; }

# --- 1. the trial line -----------------------------------------------------------------------------------------------
data="$work/pelmix-try"
echo "== PELMIX_DATA_DIR=$data PELMIX_SENSOR_REPLAY=tests/fixtures/recordings/four-taps.txt scripts/run"
PELMIX_DATA_DIR="$data" PELMIX_SENSOR_REPLAY=tests/fixtures/recordings/four-taps.txt scripts/run \
  >"$work/run.log" 2>&1 &
run=$!
# scripts/run installs and builds first (minutes on a fresh machine), then becomes the program (it execs it).
wait_for 24000 "$run" test -s "$data/status.json"
case $? in
  0) ok "scripts/run started the program: it wrote $data/status.json" ;;
  2) wait "$run"; fail "scripts/run ended with status $? before the program wrote its status file:"
     tail -n 30 "$work/run.log"; exit 1 ;;
  *) fail "no status file 40 minutes after scripts/run started:"; tail -n 30 "$work/run.log"; exit 1 ;;
esac
item_registered() { registered_by "$run" | grep -q .; }
if wait_for 150 "$run" item_registered; then
  ok "its icon is registered with the tray: $(registered_by "$run" | head -n1)"
else
  fail "the watcher lists no item of the program (pid $run): $(watcher_property RegisteredStatusNotifierItems)"
fi
tap_counted() { python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1])).get("taps", 0) >= 1 else 1)' \
                  "$data/status.json"; }
if wait_for 200 "$run" tap_counted; then
  ok "a felt tap of the recording is counted in the status file"
else
  fail "no tap counted in the status file: $(cat "$data/status.json" 2>/dev/null | head -c 400)"
fi
kill -TERM "$run"
for (( tries = 100; tries > 0; tries-- )); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$run" 2>/dev/null; then
  fail "the program still runs 10 s after SIGTERM"; kill -KILL "$run"
fi
wait "$run"
rc=$?
(( rc == 0 )) && ok "SIGTERM ended it with status 0" || { fail "SIGTERM ended it with status $rc:"; tail -n 20 "$work/run.log"; }
left=$(processes_of "$data")
[ -z "$left" ] && ok "nothing of it is left running" || fail "still running after its exit: $(ps -o pid,args -p $left)"

# Arguments reach the program: --version prints the version the build stamped in Info.json.
expected="Pelmix $(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["CFBundleShortVersionString"])' \
  build/release/generated/Info.json 2>/dev/null)"
echo "== scripts/run --version"
printed=$(scripts/run --version 2>"$work/version.log")
rc=$?
[ "$rc" = 0 ] && [ "$printed" = "$expected" ] && ok "scripts/run --version printed \"$printed\"" ||
  fail "scripts/run --version ended with $rc and printed \"$printed\" (expected \"$expected\"): $(tail -n 5 "$work/version.log")"

# --- 2. the release commands ------------------------------------------------------------------------------------------
# The README sends a user to the build's bin/ folder for the tools.
export PATH="$PWD/build/release/bin:$PATH"
machine=$(uname -m)
echo "== pelmix-release keygen release.key"
public=$(pelmix-release keygen "$work/release.key")
if [[ "$public" =~ ^[0-9a-f]{64}$ ]] && [ "$(stat -c %a "$work/release.key")" = 600 ]; then
  ok "keygen printed a public key and wrote the secret file readable by its owner only"
else
  fail "keygen printed '$public' (mode of the secret file: $(stat -c %a "$work/release.key" 2>&1))"; exit 1
fi
echo "== cmake --preset release -DPELMIX_UPDATE_PUBLIC_KEY=$public, then the build"
keyed=1
if ! cmake --preset release -DPELMIX_UPDATE_PUBLIC_KEY="$public" >/dev/null ||
   ! cmake --build --preset release --target pelmix-and-tools >"$work/build.log" 2>&1; then
  fail "the release build with the key did not configure or build:"; tail -n 30 "$work/build.log"; exit 1
fi
ok "the release build configured and built with the key"
echo "== cmake --install build/release --prefix dist/Pelmix.app"
app="$work/dist/Pelmix.app"
if cmake --install build/release --prefix "$app" >/dev/null && [ -x "$app/bin/pelmix" ] &&
   python3 - "$app/Info.json" "$machine" <<'EOF'
import json, sys
info = json.load(open(sys.argv[1]))
sys.exit(0 if info.get("machine") == sys.argv[2] and info.get("CFBundleIdentifier")
         and info.get("CFBundleShortVersionString") else 1)
EOF
then
  ok "the install folder has bin/pelmix and an Info.json naming the identifier, the version and $machine"
else
  fail "the install folder lacks bin/pelmix or a whole Info.json: $(ls -R "$app" 2>&1 | head; cat "$app/Info.json" 2>&1)"
fi
version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["CFBundleShortVersionString"])' \
  "$app/Info.json" 2>/dev/null)
echo "== pelmix-release package dist/Pelmix.app --key release.key --out dist"
archive="$work/dist/Pelmix-Linux-$machine.zip"
printed=$(pelmix-release package "$app" --key "$work/release.key" --out "$work/dist")
if [ "$printed" = "$archive" ] && [ -s "$archive" ] && [ -s "$app/MANIFEST" ] && [ -s "$app/MANIFEST.sig" ] &&
   [ -s "$app/MODES" ]; then
  ok "package signed the folder (MODES, MANIFEST, MANIFEST.sig) and wrote $(basename "$archive")"
else
  fail "package printed '$printed'; the folder: $(ls "$app" | tr '\n' ' ')"
fi
verified() { python3 -c 'import json,sys; r = json.loads(sys.stdin.read()); sys.exit(0 if r["valid"] and r["version"] == sys.argv[1] else 1)' "$version"; }
echo "== pelmix-release verify dist/Pelmix-Linux-$machine.zip"
out=$(pelmix-release verify "$archive") && echo "$out" | verified &&
  ok "verify with the build's key: $out" || fail "verify with the build's key: $out"
echo "== pelmix-release verify dist/Pelmix-Linux-$machine.zip --public-key $public"
out=$(pelmix-release verify "$archive" --public-key "$public") && echo "$out" | verified &&
  ok "verify with --public-key: $out" || fail "verify with --public-key: $out"
other=$(pelmix-release keygen "$work/other.key")
out=$(pelmix-release verify "$archive" --public-key "$other")
rc=$?
(( rc != 0 )) && [[ "$out" == *'"valid":false'* ]] &&
  ok "verify with another key refuses the archive" || fail "verify with another key (status $rc): $out"

echo "== README commands: $failures failed"
(( failures == 0 ))
