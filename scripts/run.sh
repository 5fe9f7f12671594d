#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${KW_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir"

if [[ ! -x "$build_dir/src/app/keywarden" ]]; then
  echo "The desktop application is not built yet; the libraries, tools and tests are in $build_dir/."
  exit 0
fi
exec "$build_dir/src/app/keywarden" "$@"
