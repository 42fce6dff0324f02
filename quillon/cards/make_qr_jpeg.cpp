// Build-time tool: writes the QR symbol of a text as a JPEG picture (the account card's picture).
// Usage: make_qr_jpeg <text> <output.jpg>
#include <QCoreApplication>
#include <QImage>
#include <cstdio>
#include <qrencode.h>

namespace {
constexpr int kModulePixels = 12;
constexpr int kQuietModules = 4;
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // for the JPEG image plugin
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_qr_jpeg <text> <output.jpg>\n");
        return 2;
    }
    QRcode* code = QRcode_encodeString8bit(argv[1], 0, QR_ECLEVEL_M);
    if (!code) {
        std::perror("make_qr_jpeg: QR encoding failed");
        return 1;
    }
    const int side = (code->width + 2 * kQuietModules) * kModulePixels;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < kModulePixels; ++dy) {
                uchar* line = image.scanLine((y + kQuietModules) * kModulePixels + dy);
                std::fill_n(line + (x + kQuietModules) * kModulePixels, kModulePixels, uchar(0));
            }
        }
    }
    QRcode_free(code);
    if (!image.save(QString::fromLocal8Bit(argv[2]), "JPEG", 100)) {
        std::fprintf(stderr, "make_qr_jpeg: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
