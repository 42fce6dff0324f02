/*
 * Encodes a text as a QR symbol and draws it as a bitmap by answering, for each pixel, whether the
 * module under it is dark.
 */
#include "maker/Qrgen/qrgen.h"

#include "maker/Qrgen/bmp_writer.h"

#include <qrencode.h>

#include <cstring>
#include <memory>

namespace {

constexpr int kQuietZoneModules = 4;
// Big enough that scaling the picture to 120 mm on paper never blurs a module edge.
constexpr int kPixelsPerModule = 10;

} // namespace

extern "C" int QRGeneratorBmp_WM(const char* text, const char* path)
{
    if (!text || !path || !*path)
        return 1;
    // Version 0 lets the library pick the smallest symbol that fits the text.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> symbol(
        QRcode_encodeData(static_cast<int>(std::strlen(text)), reinterpret_cast<const unsigned char*>(text), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!symbol)
        return 2;
    const int modules = symbol->width;
    const int side = (modules + 2 * kQuietZoneModules) * kPixelsPerModule;
    const auto isDark = [&](int x, int y) {
        // A 21-module symbol gives (21 + 8) * 10 = 290 pixels a side; x = 45 falls in module 45 /
        // 10 - 4 = 0, x = 39 in -1, the quiet zone.
        const int mx = x / kPixelsPerModule - kQuietZoneModules;
        const int my = y / kPixelsPerModule - kQuietZoneModules;
        if (mx < 0 || my < 0 || mx >= modules || my >= modules)
            return false;
        return (symbol->data[my * modules + mx] & 1) != 0;
    };
    return write_monochrome_bmp(path, side, side, isDark) ? 0 : 3;
}
