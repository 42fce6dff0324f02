/*
 * Loads three shared libraries from the program folder and keeps the addresses of their five entry
 * points in one process-wide table. bind() takes the libraries in order, stops at the first that
 * fails and hands out its message; the table is filled after all three have succeeded. get() only
 * returns that table, so its pointers are null until bind() has returned true.
 */
#include "quillon/service/maker_libraries.h"

#include "common/program_folder.h"
#include "platform/dynamic_library.h"

#include <QDir>

#include <array>
#include <span>

namespace {

MakerLibraries g_bound;

struct EntryPoint {
    const char* name;
    void* address = nullptr;
};

QString library_file_name(const char* name)
{
#ifdef _WIN32
    return QStringLiteral("%1.dll").arg(QLatin1StringView(name));
#else
    return QStringLiteral("lib%1.so").arg(QLatin1StringView(name));
#endif
}

// Loads one library from the program folder and looks up its entry points; it stays loaded
// until exit.
bool bind_library(DynamicLibrary& library, const char* name, std::span<EntryPoint> entries, QString* errorMessage)
{
    const QString path = QDir::toNativeSeparators(QDir(program_folder()).filePath(library_file_name(name)));
    // The handles are static, so a second bind() meets them still loaded and releases each before
    // loading it again.
    library.unload();
    const int code = library.load(path);
    if (code == DynamicLibrary::kModuleNotFound) {
        *errorMessage = QStringLiteral("缺少文件 %1，程序无法启动！").arg(path);
        return false;
    }
    if (code != 0) {
        *errorMessage = QStringLiteral("无法加载文件 %1（%2），程序无法启动！").arg(path, library.errorText());
        return false;
    }
    for (EntryPoint& entry : entries) {
        entry.address = library.symbol(entry.name);
        if (!entry.address) {
            *errorMessage = QStringLiteral("文件 %1 中缺少入口 %2，程序无法启动！").arg(path, QLatin1StringView(entry.name));
            return false;
        }
    }
    return true;
}

} // namespace

bool MakerLibraries::bind(QString* errorMessage)
{
    static std::array<DynamicLibrary, 3> libraries;
    std::array<EntryPoint, 2> postlet{{{"DownInfo"}, {"UnBinging"}}};
    std::array<EntryPoint, 2> cryptlet{{{"encryptData"}, {"DecryptData"}}};
    std::array<EntryPoint, 1> qrgen{{{"QRGeneratorBmp_WM"}}};
    QString message;
    if (!bind_library(libraries[0], "Postlet", postlet, &message)
        || !bind_library(libraries[1], "Cryptlet", cryptlet, &message)
        || !bind_library(libraries[2], "Qrgen", qrgen, &message)) {
        // Nothing partial is kept: pointers from an earlier successful bind() go too, since its
        // libraries have been unloaded or reloaded by now.
        g_bound = {};
        if (errorMessage)
            *errorMessage = message;
        return false;
    }
    // Each index follows the order of the names in the arrays above. The casts check nothing, so a
    // reordered name would bind the wrong function unnoticed.
    g_bound.DownInfo = reinterpret_cast<DownInfoFn>(postlet[0].address);
    g_bound.UnBinging = reinterpret_cast<UnBingingFn>(postlet[1].address);
    g_bound.encryptData = reinterpret_cast<CryptFn>(cryptlet[0].address);
    g_bound.DecryptData = reinterpret_cast<CryptFn>(cryptlet[1].address);
    g_bound.QRGeneratorBmp_WM = reinterpret_cast<QrGeneratorFn>(qrgen[0].address);
    return true;
}

const MakerLibraries& MakerLibraries::get() { return g_bound; }
