// KT_Update: started by another program with one "~"-separated argument describing the client.
#include "common/earlier_layout.h"
#include "common/qt_translation.h"
#include "common/startup_notice.h"
#include "common/window_icon.h"
#include "kt_update/engine/run_log.h"
#include "kt_update/shell/kt_application.h"
#include "kt_update/shell/tfmain.h"
#include "platform/single_instance.h"

#include <curl/curl.h>

int main(int argc, char** argv)
{
    trun_loginfo& log = run_log(); // exists before anything else runs
    if (argc < 2)
        return 0;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    {
        // Qt's X11 plugin takes the launcher's startup id out of the environment: it is read first.
        const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
        KtApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("自动升级程序"));
        load_qt_chinese(app);
        use_program_icon(QStringLiteral("kt_update"));
        // The window may hide in the tray and the question box may be the only window.
        app.setQuitOnLastWindowClosed(false);
        SingleInstance instance(QStringLiteral("QL_AutoUpgrade"));
        if (!instance.tryAcquire()) {
            instance.requestActivation(startupId);
            curl_global_cleanup();
            return 0;
        }
        // Before set.ini is read: the first start after an upgrade from the earlier layout.
        const QStringList moved = move_earlier_layout();
        TFMain FMain(QString::fromLocal8Bit(argv[1]));
        for (const QString& line : moved)
            log.post(QStringLiteral(">>>") + line);
        QObject::connect(&instance, &SingleInstance::activationRequested, &FMain, &TFMain::bring_forward);
        app.onUncaughtError = [&FMain](QObject* sender, const QString& message) {
            FMain.AppEventsException(sender, message);
        };
        // Also when nothing is to be done and no window shows.
        complete_startup(startupId);
        if (!FMain.terminated)
            app.exec();
        app.onUncaughtError = nullptr;
    }
    log.log_del(0);
    curl_global_cleanup();
    return 0;
}
