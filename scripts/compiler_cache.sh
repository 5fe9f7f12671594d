# Sourced by the build scripts: sets `launcher` to the CMake arguments that build through
# ccache when it is installed. The cache keys on paths relative to the clone, so any clone
# reuses the objects.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  # What ccache needs to cache the test files built with a precompiled header.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
