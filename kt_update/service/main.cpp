// The package's update service: started by the system bus as root when KT_Update asks for it.
#include "common/program_folder.h"
#include "kt_update/engine/update_service_names.h"
#include "kt_update/service/update_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <cstdio>
#include <unistd.h>

namespace {

// Root's private folder for the copies it checks and installs.
constexpr char kWorkFolder[] = "/var/cache/qinghe-kt-update";
constexpr int kIdleMs = 60 * 1000;

} // namespace

int main(int argc, char* argv[])
{
    // Nothing of the caller's environment decides which tools run as root.
    qputenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    QCoreApplication app(argc, argv);
    if (::geteuid() != 0) {
        std::fprintf(stderr, "KT_UpdateService runs as root, started by the system bus\n");
        return 1;
    }
    QDBusConnection bus = QDBusConnection::systemBus();
    UpdateService service(QDir::cleanPath(packaged_program_folder()), QLatin1String(kWorkFolder), kIdleMs);
    if (!bus.registerObject(QLatin1String(kUpdateServicePath), &service, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QLatin1String(kUpdateServiceName))) {
        std::fprintf(stderr, "KT_UpdateService: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}
