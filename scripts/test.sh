#!/usr/bin/env bash
# Installs what is missing, builds (incrementally, scripts/build.sh) and runs every test.
# Usage: scripts/test.sh [--sanitize] [extra ctest arguments]
#   --sanitize  builds into build-asan/ (KW_SANITIZE_BUILD_DIR) with AddressSanitizer and
#               UndefinedBehaviorSanitizer, any finding fatal, and runs every test that does
#               not need Qt's GUI (the desktop application is left out of that build).
# Tests run as many at a time as the machine has cores (KW_TEST_JOBS sets another number).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=false
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=true
  shift
fi
jobs=${KW_TEST_JOBS:-$(nproc)}

if $sanitize; then
  bash scripts/build.sh --sanitize
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 ${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    ctest --test-dir "${KW_SANITIZE_BUILD_DIR:-build-asan}" --output-on-failure --timeout 600 -j "$jobs" "$@"
  exit 0
fi

bash scripts/build.sh
ctest --test-dir "${KW_BUILD_DIR:-build}" --output-on-failure --timeout 300 -j "$jobs" "$@"
