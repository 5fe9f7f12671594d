#!/usr/bin/env bash
# Builds the Debian package from this build folder and checks it as a user's machine would
# see it: lintian, the exact file list, the desktop files' validators, and programs that
# start from a scratch root. Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail

build_dir=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/keywarden-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(find "$work/out" -maxdepth 1 -name 'keywarden_*.deb' | head -n1)
[[ -n "$deb" ]] || { echo "no package written" >&2; exit 1; }

# lintian: no errors (warnings are reported but do not fail).
if ! lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian reports errors"
fi
cat "$work/lintian.log"

# The files, exactly.
expected=(
  usr/bin/keywarden
  usr/bin/keywarden-cli
  usr/bin/r7m7-sim
  usr/lib/udev/rules.d/70-keywarden.rules
  usr/share/applications/keywarden.desktop
  usr/share/bash-completion/completions/keywarden-cli
  usr/share/doc/keywarden/LICENSE
  usr/share/doc/keywarden/README.md
  usr/share/doc/keywarden/changelog.Debian.gz
  usr/share/doc/keywarden/copyright
  usr/share/icons/hicolor/scalable/apps/keywarden.svg
  usr/share/man/man1/keywarden-cli.1.gz
  usr/share/man/man1/keywarden.1.gz
  usr/share/man/man1/r7m7-sim.1.gz
  usr/share/metainfo/io.github.keywarden.KeyWarden.metainfo.xml
)
for size in 16 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/keywarden.png")
done
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's#^\./##' | sort >"$work/actual"
if ! diff -u "$work/expected" "$work/actual" >&2; then
  fail "the package's files differ from the install layout"
fi

# Control data: dependencies read from the binaries, the post-install step.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libhidapi-hidraw0 libssl3 libc6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb -f "$deb" Version) == "$version-1" ]] || fail "version is not $version-1"
mkdir -p "$work/control"
dpkg-deb -e "$deb" "$work/control"
[[ -x "$work/control/postinst" ]] || fail "no executable postinst"
# Where udevd does not run (as here, or in a chroot) the step does nothing and succeeds.
if [[ ! -S /run/udev/control ]]; then
  PATH=/usr/bin:/bin "$work/control/postinst" configure || fail "postinst failed without udevd"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
for binary in keywarden keywarden-cli r7m7-sim; do
  file "$root/usr/bin/$binary" | grep -q 'stripped' && ! file "$root/usr/bin/$binary" | grep -q 'not stripped' ||
    fail "$binary is not stripped"
  out=$("$root/usr/bin/$binary" --version) || fail "$binary --version failed"
  [[ "$out" == "$binary $version" ]] || fail "$binary --version printed '$out'"
  help=$("$root/usr/bin/$binary" --help) || fail "$binary --help failed"
  [[ "$help" == *usage:* ]] || fail "$binary --help printed no usage"
  # PIE, stack protector, fortified calls, RELRO and bind-now, as Debian's own packages have
  # (control-flow protection is not among this release's default flags).
  hardening-check --nocfprotection "$root/usr/bin/$binary" || fail "$binary lacks hardening"
done
help=$("$root/usr/bin/keywarden" --help)
for variable in KEYWARDEN_HID XDG_CONFIG_HOME XDG_RUNTIME_DIR; do
  [[ "$help" == *"$variable"* ]] || fail "keywarden --help does not name $variable"
done

desktop-file-validate "$root/usr/share/applications/keywarden.desktop" || fail "desktop entry invalid"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.keywarden.KeyWarden.metainfo.xml" ||
  fail "metainfo invalid"
for page in keywarden keywarden-cli r7m7-sim; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not gzip"
done
bash -n "$root/usr/share/bash-completion/completions/keywarden-cli" || fail "bash completion does not parse"
cmp -s "$root/usr/lib/udev/rules.d/70-keywarden.rules" "$build_dir/dist/70-keywarden.rules" ||
  fail "the packaged udev rule is not the generated one"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb") passed"
