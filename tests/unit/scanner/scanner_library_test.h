#pragma once
#include "tests/unit/scanner/scanner_folder.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dlfcn.h>

// A test fixture with one copy of the staged library in a folder of its own, its settings file
// beside it, and the three entry points as Quillon looks them up.
class ScannerLibraryTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        ASSERT_TRUE(place_scanner_library(folder->path()));
        const QString copy = folder->filePath(QStringLiteral("libScanner_Access.so"));
        void* handle = ::dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        open = reinterpret_cast<int (*)(char*)>(::dlsym(handle, "Scanner_Open"));
        read = reinterpret_cast<int (*)(char*, int, int)>(::dlsym(handle, "Scanner_Read"));
        close = reinterpret_cast<int (*)()>(::dlsym(handle, "Scanner_Close"));
    }

    // The library stays loaded; its folder goes with the suite.
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    static inline QTemporaryDir* folder = nullptr;
    static inline int (*open)(char*) = nullptr;
    static inline int (*read)(char*, int, int) = nullptr;
    static inline int (*close)() = nullptr;
};
