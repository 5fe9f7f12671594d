#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application: on a real key when one is
# plugged in, otherwise against the simulated key (r7m7-sim --demo, on a private socket).
# Usage: scripts/run.sh [--real | --sim] [application arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

mode=auto
app_args=()
for arg in "$@"; do
  case "$arg" in
    --real) mode=real ;;
    --sim) mode=sim ;;
    *) app_args+=("$arg") ;;
  esac
done

bash scripts/install-deps.sh

build_dir=${KW_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target keywarden r7m7-sim keywarden-cli

app="$build_dir/src/app/keywarden"
if [[ "$mode" == auto ]]; then
  # The tool exits with 3 when no real key answers.
  if "$build_dir/cli/keywarden-cli" --hid hidapi info >/dev/null 2>&1; then mode=real; else mode=sim; fi
fi
if [[ "$mode" == real ]]; then
  echo "Using the real key."
  unset KEYWARDEN_HID
  exec "$app" "${app_args[@]}"
fi

echo "No real key found: using the simulated key (r7m7-sim --demo)."
# The simulator's socket lives in a folder only this user can enter.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/keywarden-sim.XXXXXX")
socket="$runtime/sim.sock"
"$build_dir/sim/r7m7-sim" --demo --socket "$socket" &
sim_pid=$!
stop_simulator() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap stop_simulator EXIT

for _ in $(seq 200); do
  [[ -S "$socket" ]] && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "r7m7-sim did not start" >&2; exit 1; }
  sleep 0.05
done

status=0
KEYWARDEN_HID="unix:$socket" "$app" "${app_args[@]}" || status=$?
exit "$status"
