# Sourced by the build scripts: exports Debian's hardening flags (dpkg-buildflags, as a Debian
# build would use them) for the configure step to pick up. The tested build and the package use
# the same flags, so the tests run the code that ships and the package's build reuses every object
# the tested build put in the compiler cache. Computed in the tree's root: -ffile-prefix-map names it.
if command -v dpkg-buildflags >/dev/null; then
  CPPFLAGS=$(cd "$root" && dpkg-buildflags --get CPPFLAGS)
  CFLAGS="$(cd "$root" && dpkg-buildflags --get CFLAGS) $CPPFLAGS"
  CXXFLAGS="$(cd "$root" && dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
  LDFLAGS=$(cd "$root" && dpkg-buildflags --get LDFLAGS)
  export CFLAGS CXXFLAGS LDFLAGS
  unset CPPFLAGS
fi
