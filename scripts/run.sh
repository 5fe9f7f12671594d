#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application: against the simulated key
# (r7m7-sim --demo, on a private socket) by default, or on real keys with --real.
# Usage: scripts/run.sh [--real] [application arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

real=0
app_args=()
for arg in "$@"; do
  if [[ "$arg" == "--real" ]]; then
    real=1
  else
    app_args+=("$arg")
  fi
done

bash scripts/install-deps.sh

build_dir=${KW_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target keywarden r7m7-sim

app="$build_dir/src/app/keywarden"
if ((real)); then
  unset KEYWARDEN_HID
  exec "$app" "${app_args[@]}"
fi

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
