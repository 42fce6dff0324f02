# Sourced by the build scripts: sets `launcher` to the configure arguments that compile through
# ccache when it is there. Keyed on paths relative to the tree, so a later stage or a fresh clone
# on the same machine reuses what an earlier build compiled.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  # The tests' shared precompiled header: without these, ccache compiles every test anew.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
