#pragma once
// INI files of both programs (iniSys.ini, set.ini, MX_Update_Temp.ini), read and written the way
// Windows' private-profile functions treat them, so files from Windows installers stay intact.
#include <QList>
#include <QString>
#include <stdexcept>
#include <utility>

class IniWriteError : public std::runtime_error {
public:
    explicit IniWriteError(const QString& path);
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

class IniFile {
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    // A protected value is unprotected; anything else is taken as plain text.
    QString readSecret(const QString& section, const QString& key, const QString& def = {}) const;
    // The section and key names of this file alone (no other layer) that reads find, in file order:
    // those of the first section of a name, each key once.
    QList<std::pair<QString, QString>> keys() const;

    // Each write reaches the disk before it returns, atomically where the folder takes a temporary
    // file. Throws IniWriteError, leaving the file untouched, when the file exists but cannot be
    // read or a text holds CR or LF.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    // Stored protected; an empty secret stays empty.
    void writeSecret(const QString& section, const QString& key, const QString& value);

private:
    QString m_path;
};
