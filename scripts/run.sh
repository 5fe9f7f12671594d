#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application: on a real key when one is
# plugged in, otherwise against the simulated key (r7m7-sim --demo, on a private socket).
# Usage: scripts/run.sh [--real | --sim | --bio [legacy]] [application arguments]
#   --bio         simulate an R7M7-Bio key with a fingerprint sensor (CTAP2 biometric family)
#   --bio legacy  the same key in the maker's own fingerprint family
set -euo pipefail
cd "$(dirname "$0")/.."

mode=auto
sim_args=()
app_args=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --real) mode=real ;;
    --sim) mode=sim ;;
    --bio)
      mode=sim
      bio_mode=on
      if [[ "${args[i + 1]:-}" == legacy ]]; then
        bio_mode=off
        i=$((i + 1))
      fi
      sim_args=(--model-id 86010000 --fingerprint-sensor on --bio-mode "$bio_mode")
      ;;
    *) app_args+=("${args[i]}") ;;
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

if ((${#sim_args[@]})); then
  echo "Using the simulated R7M7-Bio key (r7m7-sim --demo ${sim_args[*]})."
else
  echo "No real key found: using the simulated key (r7m7-sim --demo)."
fi
# The simulator's socket lives in a folder only this user can enter.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/keywarden-sim.XXXXXX")
socket="$runtime/sim.sock"
"$build_dir/sim/r7m7-sim" --demo "${sim_args[@]}" --socket "$socket" &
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
