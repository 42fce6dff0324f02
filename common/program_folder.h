#pragma once
// The folder of the running executable, ending with a separator: every file of a program is
// found relative to it. This is also the one place that decides where a program's own files go.
#include <QString>
#include <QStringList>

QString program_folder();
// Tests run code from a temporary folder without copying the executable.
void set_program_folder_override(const QString& folder);

// Installed by the package manager: the folder above the program folders holds the marker that
// only the package installs, naming the folder the package put them in. Nobody, root included,
// writes into such a folder. A copy elsewhere, whose marker names another folder, is not managed.
bool managed_install();
// The program folder under the name the package put it, as the package database knows it (the
// running path may go through a symlinked or bind-mounted /opt); program_folder() when unmanaged.
QString packaged_program_folder();

// Where a program writes a file it keeps beside itself, the user's folders made (mode 0700). While
// the user can write in an unmanaged program folder (portable: the stage, a copy) the path itself.
// Otherwise settings go to $XDG_CONFIG_HOME/qinghe/<key>/, downloads (tmp_up) to
// $XDG_CACHE_HOME/qinghe/<key>/, logs and state to $XDG_STATE_HOME/qinghe/<key>/, <key> naming the
// whole program folder (the folder above by the same rule); state bound to the machine goes one
// level deeper, into a folder per machine. Paths outside the program folder and the folder above
// are unchanged.
QString writable_location(const QString& path);
// True when the program's files go to the user's folders (writable_location maps them there).
bool uses_user_folders();

// The files one setting is read from, first to last: the user's (for a value bound to the machine,
// the user's own, then the user's for this machine), the administrator's
// (/etc/opt/<package>/<program>/ in a managed install), the shipped one. In a portable folder just
// the file itself.
QStringList setting_layers(const QString& path, const QString& section, const QString& key);
// The file a write of that setting goes to, its folders made.
QString setting_target(const QString& path, const QString& section, const QString& key);
// The administrator's file in the layers of path, or empty when there is none.
QString administrator_layer(const QString& path);
