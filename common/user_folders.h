#pragma once
// The user's own folders after the XDG base directory rules, and the names that keep two program
// folders and two machines apart inside them.
#include <QString>

enum class UserFolder { Config, State, Cache };

// $XDG_CONFIG_HOME, $XDG_STATE_HOME or $XDG_CACHE_HOME when absolute, else its default below the
// home folder ($HOME, or the password database's entry when HOME is unset or relative).
QString user_folder(UserFolder kind);
// One folder name per absolute path: "/opt/qinghe/quillon" gives "opt-qinghe-quillon"; every
// byte other than a letter, digit, '.' or '_' is written %XX, so two paths never share a name.
QString folder_key(const QString& absolutePath);
// The machine's identity (/etc/machine-id), so values bound to one PC never follow a roaming home.
QString machine_key();
