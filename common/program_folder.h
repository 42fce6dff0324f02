#pragma once
// The folder of the running executable, ending with a separator: every file of a program is
// found relative to it.
#include <QString>

QString program_folder();
// Tests run code from a temporary folder without copying the executable.
void set_program_folder_override(const QString& folder);

// Files a program writes beside itself. While the user can write in the program folder they stay
// there. An installed, protected folder is not the user's: as Windows' per-user virtual store does,
// writes then go to the same name in $XDG_DATA_HOME/qinghe/<program folder's name>/ (the folder
// above maps to $XDG_DATA_HOME/qinghe/), and reads look there first. Other paths are unchanged.
QString readable_location(const QString& path);
// Makes the user's folders (mode 0700) and, for a file that so far exists only in the program
// folder, copies it first, so that the write starts from the shipped bytes.
QString writable_location(const QString& path);
