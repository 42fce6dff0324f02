#pragma once
// Small services of the desktop that one program or the other uses.
#include <QString>

// Opens a compiled help file in an installed CHM viewer; false when there is none.
bool open_help_file(const QString& chmPath);

// The host invoicing software's install-success flag (POSIX: an INI store, see the .cpp).
// Empty when the value or the store is missing.
QString read_host_install_flag(const QString& valueName, bool view64);

// A 32-bit build running on a 64-bit system.
bool running_32bit_on_64bit();
