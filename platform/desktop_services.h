#pragma once
// Small services of the desktop that one program or the other uses.
#include <QString>

// Opens a compiled help file in an installed CHM viewer found on PATH (xchm, kchmviewer,
// uchmviewer, chmsee); false, and nothing happens, when there is none.
bool open_help_file(const QString& chmPath);

// The host invoicing software's install-success flag. POSIX has no registry, so the host
// software's installer leaves its machine-wide values in an INI file laid out like a registry
// export: the file named by $QUILLON_HOST_REGISTRY, else /etc/xdg/quillon/host-registry.ini;
// one section per registry view of the host software's key:
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\vxhostprj\vxhostprj]   (view64 true)
//   [HKEY_LOCAL_MACHINE\SOFTWARE\vxhostprj\vxhostprj]               (view64 false)
//   AZCG=1
// Section and value names are matched without regard to case; the value is trimmed and may be
// quoted. Empty when the value, its section or the store is missing.
QString read_host_install_flag(const QString& valueName, bool view64);

// A 32-bit build running on a 64-bit system.
bool running_32bit_on_64bit();
