/*
 * Builds a complete bitmap in memory, header, two-colour palette and pixel rows, then writes it in
 * one go. Multi-byte fields go through put16 and put32, which emit the low byte first whatever the
 * machine's byte order.
 */
#include "maker/Qrgen/bmp_writer.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((v >> (8 * i)) & 0xFF);
}

constexpr uint32_t kHeaderBytes = 14 + 40 + 2 * 4;
constexpr uint32_t kPixelsPerMetre = 11811; // 300 dpi

} // namespace

bool write_monochrome_bmp(const std::string& path, int width, int height,
                          const std::function<bool(int x, int y)>& isDark)
{
    // Rows are padded to whole 4-byte units: a width of 290 gives (290 + 31) / 32 = 10 units, so
    // 40 bytes.
    const uint32_t stride = ((static_cast<uint32_t>(width) + 31) / 32) * 4;
    const uint32_t imageBytes = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> data;
    data.reserve(kHeaderBytes + imageBytes);
    data.push_back('B');
    data.push_back('M');
    put32(data, kHeaderBytes + imageBytes);
    put32(data, 0);
    put32(data, kHeaderBytes);
    put32(data, 40);
    put32(data, static_cast<uint32_t>(width));
    put32(data, static_cast<uint32_t>(height)); // positive: rows stored bottom-up
    put16(data, 1);
    put16(data, 1);
    put32(data, 0); // BI_RGB
    put32(data, imageBytes);
    put32(data, kPixelsPerMetre);
    put32(data, kPixelsPerMetre);
    put32(data, 2);
    put32(data, 2);
    put32(data, 0x00000000); // index 0: black
    put32(data, 0x00FFFFFF); // index 1: white
    for (int y = height - 1; y >= 0; --y) {
        // Bits start at 0, black, so only light pixels are set, leftmost in the highest bit: x =
        // 10 sets 0x20 in byte 1.
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < width; ++x)
            if (!isDark(x, y))
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        data.insert(data.end(), row.begin(), row.end());
    }

    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    // Closing flushes buffered data and can fail, so its result counts; release() gives up
    // ownership first, or the file would be closed twice.
    return std::fclose(file.release()) == 0 && written;
}
