#pragma once
// The user's own folders after the XDG base directory rules, and the names that keep two program
// folders and two machines apart inside them.
#include <QString>

// Data: only where an earlier layout kept everything.
enum class UserFolder { Config, State, Cache, Data };

// $XDG_CONFIG_HOME, $XDG_STATE_HOME, $XDG_CACHE_HOME or $XDG_DATA_HOME when absolute, else its default below the
// home folder ($HOME, or the password database's entry when HOME is unset or relative).
QString user_folder(UserFolder kind);
// One folder name per absolute path: "/opt/qinghe/quillon" gives "opt-qinghe-quillon"; every
// byte other than a letter, digit, '.' or '_' is written %XX, so two paths never share a name.
QString folder_key(const QString& absolutePath);
// The machine's identity (/etc/machine-id), so values bound to one PC never follow a roaming home.
// Without a usable one, a random id kept in the user's state folder: cloned PCs share a host name.
QString machine_key();
// The key of a machine whose system id is systemId (machine_key() passes /etc/machine-id's).
QString machine_key_for(const QByteArray& systemId);
// Makes every missing folder of the chain private to the user (0700) and tightens the last one.
void make_private_folders(const QString& folder);
