# Sourced by the build scripts: sets `launcher` to the configure arguments that compile through
# ccache when it is there. Keyed on paths relative to the tree, so a later stage or a fresh clone
# on the same machine reuses what an earlier build compiled. Files built with the tests' precompiled
# header are compiled without the cache: hashing that 230 MB header for each of them would cost
# more than the cache saves on a new machine, where every compile is a miss.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
