#!/usr/bin/env bash
# Installs what is missing and builds (incrementally): build/ (KW_BUILD_DIR), or with
# --sanitize build-asan/ (KW_SANITIZE_BUILD_DIR) with AddressSanitizer and
# UndefinedBehaviorSanitizer and without the desktop application. Under CI=true warnings are
# errors.
# Usage: scripts/build.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

werror=OFF
[[ "${CI:-}" == "true" ]] && werror=ON

source scripts/compiler_cache.sh

if [[ "${1:-}" == "--sanitize" ]]; then
  build_dir=${KW_SANITIZE_BUILD_DIR:-build-asan}
  cmake -S . -B "$build_dir" -G Ninja -DKW_WERROR="$werror" -DKW_SANITIZE=ON -DKW_BUILD_GUI=OFF \
    -DKW_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
else
  build_dir=${KW_BUILD_DIR:-build}
  cmake -S . -B "$build_dir" -G Ninja -DKW_WERROR="$werror" "${launcher[@]}" >/dev/null
fi
cmake --build "$build_dir"
