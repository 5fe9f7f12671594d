#!/usr/bin/env bash
# Builds with ThreadSanitizer into build-tsan/ and runs the tests that exercise threads:
# the device layer's concurrency, cancel and socket tests, the simulated key, the key
# monitors, the key service and the pages that ask it, the hotkey's and the progress dialog's. Extra
# arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

source scripts/compiler_cache.sh

build_dir=${KW_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$build_dir" -G Ninja -DKW_TSAN=ON -DKW_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
# The build runs the instrumented icon renderer, whose only threads are Qt's own.
TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp" cmake --build "$build_dir"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 \
  -L 'device|hid|sim' "$@"
# The whole application started as a process stays out: Qt's own worker threads (image
# conversion) raise reports TSan cannot judge without an instrumented Qt.
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 \
  -R 'KeyService|ProgressRelay|ProgressWatch|DeviceMonitor|MainWindow|Accounts|Refresh|TileActions|KeyWaitDialog|PinPage|Fingerprint|HotpPage|KeyPages|VerifyUser|HeldChange|Hotkey|AutoType' \
  -E 'EndToEnd|AccountsFollowTheKey' "$@"
