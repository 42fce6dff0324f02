// Quillon's start-up as the program runs it (single instance, the maker's libraries, the main
// window and FormCreate), reporting when the tray icon is set. "log N" instead times N WriteLog
// lines against the same lines appended straight to a file.
#include "bench/quillon_startup/probe_report.h"
#include "common/ini_file.h"
#include "platform/single_instance.h"
#include "quillon/service/maker_libraries.h"
#include "quillon/shell/log_file.h"
#include "quillon/shell/settings.h"
#include "quillon/shell/tfmmain.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

int time_log(int lines)
{
    IniFile(settings::path()).writeString(settings::kLogfile, settings::kIs, QStringLiteral("1"));
    const QString line = QStringLiteral("扫描数据发送：0123456789ABCDEF0123456789ABCDEF");
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines; ++i)
        WriteLog(line);
    const double logSeconds = clock.nsecsElapsed() / 1e9;

    QFile plain(settings::path() + QStringLiteral(".plain"));
    if (!plain.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return 1;
    clock.restart();
    for (int i = 0; i < lines; ++i)
        plain.write(QByteArrayLiteral("2024-01-01 00:00:00 ") + line.toUtf8() + QByteArrayLiteral("\r\n"));
    const double plainSeconds = clock.nsecsElapsed() / 1e9;
    std::printf("writelog_lines_per_s=%.0f\nplain_append_lines_per_s=%.0f\n", lines / logSeconds,
        lines / plainSeconds);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (app.arguments().value(1) == QStringLiteral("log"))
        return time_log(app.arguments().value(2).toInt());
    QApplication::setQuitOnLastWindowClosed(false);
    SingleInstance instance(QStringLiteral("{799EFE28-49A7-4D6D-9E56-25F7D1F00F38}"));
    if (!instance.tryAcquire())
        return 2;
    QString error;
    if (!MakerLibraries::bind(&error))
        return 3;
    TFmMain window;
    window.FormCreate();
    report_tray_set();
    const int rc = run_probe_loop(app.arguments());
    window.StopScanner();
    return rc;
}
