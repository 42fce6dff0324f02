#pragma once
// Per-user protection of stored passwords. A protected value carries a prefix, so a value typed
// into a settings file by hand still reads as plain text.
#include <QString>

QString protect_secret(const QString& plain);
bool is_protected_secret(const QString& stored);
// Plain values come back unchanged; a protected value that cannot be opened gives an empty text.
QString unprotect_secret(const QString& stored);
