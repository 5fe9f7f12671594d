#!/usr/bin/env bash
# Installs what is missing, builds (incrementally) and runs every test.
# Usage: scripts/test.sh [--sanitize] [extra ctest arguments]
# Tests run as many at a time as the machine has cores (KW_TEST_JOBS overrides it).
#   --sanitize  builds into build-asan/ (KW_SANITIZE_BUILD_DIR) with AddressSanitizer and
#               UndefinedBehaviorSanitizer, any finding fatal, and runs every test that does
#               not need Qt's GUI (the desktop application is left out of that build).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=false
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=true
  shift
fi

bash scripts/install-deps.sh

werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON

source scripts/compiler_cache.sh
jobs=${KW_TEST_JOBS:-$(nproc)}

if $sanitize; then
  build_dir=${KW_SANITIZE_BUILD_DIR:-build-asan}
  cmake -S . -B "$build_dir" -G Ninja -DKW_WERROR="$werror" -DKW_SANITIZE=ON -DKW_BUILD_GUI=OFF \
    -DKW_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build "$build_dir"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 ${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1 ${UBSAN_OPTIONS:-}" \
    ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j "$jobs" "$@"
  exit 0
fi

build_dir=${KW_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DKW_WERROR="$werror" "${launcher[@]}" >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j "$jobs" "$@"
