#pragma once
// A main window on a temporary program folder, with the maker's libraries bound from the stage.
#include "common/ini_file.h"
#include "common/program_folder.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class RelayFixture {
public:
    static void bindMakerLibraries()
    {
        set_program_folder_override(qEnvironmentVariable("STAGE_DIR") + QStringLiteral("/quillon"));
        QString error;
        QVERIFY2(MakerLibraries::bind(&error), qPrintable(error));
        set_program_folder_override({});
    }

    // A fresh folder and window; the settings file holds the given text.
    void makeWindow(const QByteArray& iniText = {})
    {
        window.reset();
        folder = std::make_unique<QTemporaryDir>();
        set_program_folder_override(folder->path());
        if (!iniText.isEmpty()) {
            QFile ini(settings::path());
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(iniText);
        }
        openWindow();
    }

    // A window on the program folder set now.
    void openWindow()
    {
        window = std::make_unique<TFmMain>();
        window->FIni = std::make_unique<IniFile>(settings::path());
    }

    QString path(const QString& name) const { return folder->filePath(name); }
    QByteArray iniText() const
    {
        QFile ini(settings::path());
        return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<TFmMain> window;
};
