// The updater's download client and file digest on their own, as the update run uses them:
//   bench_kt_update_download download <url> <file>   streams the url into the file
//   bench_kt_update_download md5 <file>              prints file_md5 of the file
#include "kt_update/engine/file_md5.h"
#include "kt_update/engine/http_download.h"
#include "kt_update/shell/delay_ms.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    const QByteArray command = argv[1];
    if (command == "md5") {
        std::printf("%s\n", qPrintable(file_md5(QString::fromLocal8Bit(argv[2]))));
        return 0;
    }
    if (command != "download" || argc < 4)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[3]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return 1;
    HttpDownload client;
    // The window's progress handler pauses 5 ms per work event; so does this one.
    QObject::connect(&client, &HttpDownload::workEvent, &client, [] { delay_ms(5); });
    const bool ok = client.get(QByteArray(argv[2]), file);
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(client.errorText()));
    return ok ? 0 : 1;
}
