// Quillon, the invoice assistant: a tray program that runs for the whole user session.
#include "common/earlier_layout.h"
#include "common/modal.h"
#include "common/qt_translation.h"
#include "platform/single_instance.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/shell/app_title.h"
#include "quillon/shell/log_file.h"
#include "quillon/shell/tfmmain.h"

#include <QApplication>

namespace {
const QString kInstanceKey = QStringLiteral("{799EFE28-49A7-4D6D-9E56-25F7D1F00F38}");
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    load_qt_chinese(app);
    // The window only hides (or minimises); the program ends through "退出" or the session's end.
    QApplication::setQuitOnLastWindowClosed(false);

    // A later start only asks the running instance to come forward: nothing else happens here.
    SingleInstance instance(kInstanceKey);
    if (!instance.tryAcquire()) {
        instance.requestActivation();
        return 0;
    }

    // Without the maker's libraries Quillon does not start.
    QString libraryError;
    if (!MakerLibraries::bind(&libraryError)) {
        modal::information(nullptr, kInfoCaption, libraryError);
        return 1;
    }

    // Before anything reads a setting: the first start after an upgrade from the earlier layout.
    for (const QString& line : move_earlier_layout()) {
        try {
            WriteLog(line);
        } catch (const std::exception&) {
            break; // a log that cannot be written keeps nobody from working
        }
    }

    // Created minimised to the tray: the window is not shown, only the tray icon is. A desktop
    // without a tray shows the window instead (FormCreate).
    TFmMain window;
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &TFmMain::ShowMainWindow);
    window.FormCreate();
    return app.exec();
}
