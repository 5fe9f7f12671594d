# The Debian package (cpack -G DEB, or scripts/package.sh): one package with the three
# programs and the install layout, its dependencies read from the binaries' libraries.
set(CPACK_PACKAGE_NAME keywarden)
set(CPACK_PACKAGE_VENDOR "The keywarden developers")
set(CPACK_PACKAGE_CONTACT "The keywarden developers <keywarden@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "authenticator for the R7M7 security key")
set(CPACK_PACKAGE_DESCRIPTION "Shows the one-time-password accounts stored on an R7M7 USB security key with
their current codes, copies a code, and types the code of a tagged account on a
global hotkey. The key computes the codes itself: nothing secret is stored on
the computer. Includes keywarden-cli to manage the key from a terminal, the
r7m7-sim simulated key, and a udev rule that lets the user at the seat open the
key.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Packaged apart from the upstream sources: a Debian revision, and so changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/keywarden/keywarden")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
