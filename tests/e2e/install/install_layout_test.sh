#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs from it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
elsewhere=$(mktemp -d)
trap 'rm -rf "$prefix" "$elsewhere"' EXIT
# Run from an unrelated folder: installing writes into the prefix only.
(cd "$elsewhere" && cmake --install "$build" --prefix "$prefix" >/dev/null)

failures=0
check() { if "$@"; then echo "ok: ${*: -1}"; else echo "FAILED: $*"; failures=$((failures + 1)); fi; }

for f in quillon/Quillon quillon/libPostlet.so quillon/libCryptlet.so quillon/libQrgen.so \
         quillon/libScanner_Access.so quillon/libdevqry.so quillon/EWM_GZH.jpg \
         kt_update/KT_Update kt_update/set.ini quillon/quillon.svg kt_update/kt_update.svg \
         share/applications/quillon.desktop share/applications/kt_update.desktop \
         etc/xdg/autostart/quillon-autostart.desktop \
         share/icons/hicolor/scalable/apps/quillon.svg share/icons/hicolor/scalable/apps/kt_update.svg; do
  check test -e "$prefix/$f"
done
check grep -qx "Exec=\"$prefix/quillon/Quillon\"" "$prefix/share/applications/quillon.desktop"
check grep -qx "Exec=\"$prefix/quillon/Quillon\"" "$prefix/etc/xdg/autostart/quillon-autostart.desktop"
# Once the program is removed, sessions skip the entry left in /etc.
check grep -qx "TryExec=$prefix/quillon/Quillon" "$prefix/etc/xdg/autostart/quillon-autostart.desktop"
check grep -qx "Exec=\"$prefix/kt_update/KT_Update\" %u" "$prefix/share/applications/kt_update.desktop"
# Chinese where the menu and the launcher look, and launch feedback that the programs end.
for f in quillon.desktop kt_update.desktop; do
  for key in 'GenericName\[zh_CN\]' 'Comment\[zh_CN\]'; do
    check grep -q "^$key=..*" "$prefix/share/applications/$f"
  done
  check grep -qx "StartupNotify=true" "$prefix/share/applications/$f"
done
check test -z "$(ls -A "$elsewhere")"
for f in quillon.desktop kt_update.desktop quillon-autostart.desktop; do
  check grep -q "$prefix/.*/$f\$" "$build/install_manifest.txt"
done
# Relocatable: the programs find their libraries beside them, not in the build tree.
check bash -c "readelf -d '$prefix/quillon/Quillon' | grep -q 'ORIGIN'"
# Without its update parameter the updater ends at once, silently, with code 0.
check bash -c "QT_QPA_PLATFORM=offscreen '$prefix/kt_update/KT_Update' && test ! -e '$prefix/kt_update/log'"

if [ $failures -ne 0 ]; then
  echo "$failures install checks failed"
  exit 1
fi
echo "all install checks passed"
