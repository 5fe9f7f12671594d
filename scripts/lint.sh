#!/usr/bin/env bash
# Checks the house style (.clang-tidy: braces always, m_ members, lowerCamel file-local helpers)
# with clang-tidy over the compile database of build/ (KW_BUILD_DIR), which it builds first
# when it was never built, so that the generated sources exist.
# Usage: scripts/lint.sh [folder ...]   folders relative to the repository; default: every
#        folder already in the house style (kw_lint_folders below).
# KW_LINT_JOBS sets how many clang-tidy run at once (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders in the house style: every folder with C++ in it.
kw_lint_folders=(
  src/accounts src/app src/crypto src/device src/hid src/keyaccess src/keypages src/keyservice src/platform src/session src/ui
  tests/accounts tests/add_account tests/app tests/crypto tests/device_access tests/device_commands tests/e2e
  tests/e2e_hotkey tests/e2e_keypages tests/hid tests/hotkey tests/install tests/keypages tests/keyservice
  tests/platform tests/portal tests/secrets tests/settings tests/startup tests/support tests/tray tests/ui
  sim cli tests/sim tests/cli
  bench fuzz tools dist
)

folders=("$@")
((${#folders[@]})) || folders=("${kw_lint_folders[@]}")

build_dir=${KW_BUILD_DIR:-build}
# A folder that was built already is used as it is, so that the check can run beside the tests
# (as CI runs it) without a second build running in the same folder.
if [[ ! -f "$build_dir/compile_commands.json" || ! -f "$build_dir/.ninja_log" ]]; then
  [[ -f "$build_dir/build.ninja" ]] || cmake -S . -B "$build_dir" -G Ninja >/dev/null
  cmake --build "$build_dir" >/dev/null
fi

root=$(pwd)
pattern="^$root/($(IFS='|'; echo "${folders[*]}"))/"
echo "lint: clang-tidy over ${folders[*]}"
log=$(mktemp)
database=$(mktemp -d)
trap 'rm -rf "$log" "$database"' EXIT
# clang would take GCC's precompiled test headers for its own and stop: it reads the headers.
python3 - "$build_dir/compile_commands.json" "$database/compile_commands.json" <<'PYTHON'
import json, re, sys
entries = json.load(open(sys.argv[1]))
for entry in entries:
    entry["command"] = re.sub(r" -Winvalid-pch| -include \S*cmake_pch\.hxx", "", entry["command"])
json.dump(entries, open(sys.argv[2], "w"))
PYTHON
status=0
run-clang-tidy -quiet -p "$database" -j "${KW_LINT_JOBS:-$(nproc)}" -header-filter "$pattern" "$pattern" \
  >"$log" 2>&1 || status=$?
# clang-tidy's own chatter (counts of suppressed warnings from other headers) left out.
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -v -e '^[0-9]* warnings\? generated' -e '^Suppressed [0-9]* warnings' \
  -e '^Use -header-filter' -e '^clang-tidy-[0-9]* ' -e '^clang-apply-replacements version' -e '^$' || true
((status == 0)) && echo "lint: clean"
exit "$status"
