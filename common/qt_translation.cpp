/*
 * Loads Qt's own zh_CN catalogue from Qt's translations folder and installs it application-wide.
 */
#include "common/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool load_qt_chinese(QCoreApplication& application)
{
    // Parented to the application, because installTranslator takes no ownership.
    auto* translator = new QTranslator(&application);
    if (!translator->load(
            QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
