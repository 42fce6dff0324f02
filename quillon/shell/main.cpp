// Quillon, the invoice assistant: a tray program that runs for the whole user session.
#include "common/earlier_layout.h"
#include "common/modal.h"
#include "common/qt_translation.h"
#include "common/startup_notice.h"
#include "common/window_icon.h"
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
    // Qt's X11 plugin takes the launcher's startup id out of the environment: it is read first.
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    QApplication app(argc, argv);
    // The tray's StatusNotifier item takes its title and id, and its notices their sender, from here.
    QApplication::setApplicationName(kAppTitle);
    load_qt_chinese(app);
    use_program_icon(QStringLiteral("quillon"));
    // The window only hides (or minimises); the program ends through "退出" or the session's end.
    QApplication::setQuitOnLastWindowClosed(false);

    // A later start only asks the running instance to come forward: nothing else happens here.
    SingleInstance instance(kInstanceKey);
    if (!instance.tryAcquire()) {
        instance.requestActivation(startupId);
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
    // Started into the tray, no window shows that would end the launcher's busy cursor.
    complete_startup(startupId);
    return app.exec();
}
