#pragma once
// 1-bit monochrome BMP files (palette: index 0 black, index 1 white).
#include <cstdint>
#include <functional>
#include <string>

// isDark(x, y) with y counted from the top; false when the file cannot be written completely.
bool write_monochrome_bmp(const std::string& path, int width, int height,
                          const std::function<bool(int x, int y)>& isDark);
