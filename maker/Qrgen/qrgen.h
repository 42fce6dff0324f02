#pragma once
// Qrgen: QR symbols as BMP files, readable when the picture is scaled up for printing.

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define QRGEN_API __declspec(dllexport)
#else
#define QRGEN_API __attribute__((visibility("default")))
#endif

// Encodes the bytes of text (up to its NUL, in 8-bit mode, unchanged) and writes the symbol to
// path as a 1-bit BMP with a quiet zone of four modules, overwriting an earlier file.
// 0 on success; 1 no text or path, 2 the text cannot be encoded (empty, or too long for a QR
// symbol), 3 the file cannot be written.
QRGEN_API int QRGeneratorBmp_WM(const char* text, const char* path);

#ifdef __cplusplus
}
#endif
