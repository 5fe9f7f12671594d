#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the application need.
# Quick when everything is already there: it only calls apt-get for what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # a quick linker for the many test executables (used when present)
  mold
  # compiler cache: a rebuild in a fresh clone reuses earlier object files
  ccache
  # core libraries
  libssl-dev libhidapi-dev libudev-dev nlohmann-json3-dev libicu-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev oathtool libfido2-dev
  # fuzz harnesses as libFuzzer targets (cmake -DKW_FUZZ=ON with clang)
  clang
  # style check (scripts/lint.sh)
  clang-tidy
  # desktop application
  qt6-base-dev qt6-svg-dev libgl-dev libx11-dev libxtst-dev libxkbcommon-dev libzxing-dev
  # native Wayland sessions (Qt's Wayland platform; the desktop portals are reached over D-Bus)
  qt6-wayland
  # headless desktop tests
  xvfb xdotool x11-xkb-utils x11-utils xauth
  # install layout and package checks
  desktop-file-utils appstream lintian dpkg-dev
  # hardening-check on the packaged programs
  devscripts
  # desktop-portal tests: a private session bus, the test portal's Python, a headless compositor
  dbus-daemon python3-dbus python3-gi weston
  # clock steps in the soak run (bench/soak)
  faketime
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
