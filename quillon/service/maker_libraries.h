#pragma once
// The maker's three libraries (libPostlet.so, libCryptlet.so, libQrgen.so), bound once at start-up
// from the program folder. Without them Quillon does not start.
#include <QString>

extern "C" {
using DownInfoFn = const char* (*)(const char*, const char*, const char*, const char*, const char*, const char*);
using UnBingingFn = const char* (*)(const char*, const char*, const char*, const char*, const char*, const char*);
using CryptFn = int (*)(const char* input, const char* key, int* length, char* output);
using QrGeneratorFn = int (*)(const char* text, const char* path);
}

struct MakerLibraries {
    DownInfoFn DownInfo = nullptr;
    UnBingingFn UnBinging = nullptr;
    CryptFn encryptData = nullptr;
    CryptFn DecryptData = nullptr;
    QrGeneratorFn QRGeneratorBmp_WM = nullptr;

    // Binds all three from the program folder; on failure errorMessage names the file (and the
    // entry point) that is missing.
    static bool bind(QString* errorMessage);
    // The bound entry points; only valid after bind() succeeded.
    static const MakerLibraries& get();
};
