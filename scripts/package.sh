#!/usr/bin/env bash
# Builds the Debian package (release build, no tests or benchmarks) into build-package/.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_dir=${KW_PACKAGE_BUILD_DIR:-build-package}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKW_BUILD_TESTS=OFF -DKW_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build_dir"
(cd "$build_dir" && cpack -G DEB)
deb="$build_dir/keywarden_$(sed -n 's/^project(keywarden VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-1_$(dpkg --print-architecture).deb"
lintian --fail-on error "$deb"
echo "Package: $deb"
