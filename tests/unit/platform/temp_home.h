/*
 * Creates the folders and sets their variables for the whole process, so an object has to exist
 * before the code under test looks up its paths and has to live until the test is done with them.
 */
#pragma once
// Points HOME and the XDG folders at a fresh temporary folder for one test.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

class TempHome {
public:
    TempHome()
    {
        const QString root = m_dir.path();
        for (const auto& [name, sub] : {std::pair{"HOME", ""}, {"XDG_CONFIG_HOME", "/config"},
                                        {"XDG_RUNTIME_DIR", "/runtime"}, {"XDG_DATA_HOME", "/data"}}) {
            const QString path = root + QLatin1String(sub);
            QDir().mkpath(path);
            // The XDG rules require a runtime folder that only its owner can enter.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(name, path.toLocal8Bit());
        }
    }
    QString path() const { return m_dir.path(); }
    QString configFolder() const { return m_dir.path() + QStringLiteral("/config"); }
    QString runtimeFolder() const { return m_dir.path() + QStringLiteral("/runtime"); }

private:
    QTemporaryDir m_dir;
};
