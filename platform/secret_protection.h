#pragma once
// Per-user protection of stored passwords. A protected value carries a prefix, so a value typed
// into a settings file by hand still reads as plain text.
// POSIX: AES-256-GCM with a random per-user key in "<config>/quillon/secret.key" (mode 0600,
// <config> being the user's configuration folder by the rules of platform/user_folders.h, in a 0700
// folder), created on the first protect. Thread-safe.
#include <QString>
#include <stdexcept>

// The per-user key could not be created or read; the secret is never stored in the clear instead.
class SecretProtectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An empty text stays empty; throws SecretProtectionError when no key can be had.
QString protect_secret(const QString& plain);
bool is_protected_secret(const QString& stored);
// Plain values come back unchanged; a protected value that cannot be opened gives an empty text.
QString unprotect_secret(const QString& stored);
