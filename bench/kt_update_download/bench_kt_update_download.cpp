// The updater's download client and file digest on their own, as the update run uses them:
//   bench_kt_update_download download <url> <file>   streams the url into the file
//   bench_kt_update_download resume <url> <file>     the same, continuing what an earlier run left
//   bench_kt_update_download md5 <file>              prints file_md5 of the file
#include "kt_update/engine/file_md5.h"
#include "kt_update/engine/http_download.h"
#include "kt_update/engine/partial_download.h"
#include "kt_update/shell/delay_ms.h"

#include <QCoreApplication>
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
    if ((command != "download" && command != "resume") || argc < 4)
        return 2;
    const QByteArray url(argv[2]);
    // The update run's file handling: a partial file of the same address is continued (a digest
    // will check the result, as in a real run).
    PartialDownload partial(QString::fromLocal8Bit(argv[3]), QString::fromLatin1(url), "bench", true);
    if (command == "download")
        PartialDownload::discard(partial.file().fileName());
    if (!partial.open())
        return 1;
    HttpDownload client;
    // The window's progress handler pauses 5 ms per work event; so does this one.
    QObject::connect(&client, &HttpDownload::workEvent, &client, [] { delay_ms(5); });
    const bool ok = client.get(url, partial.file(), partial.range());
    partial.finish(ok, client.body());
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(client.errorText()));
    return ok ? 0 : 1;
}
