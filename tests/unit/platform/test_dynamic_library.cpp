/*
 * Checks loading a shared library, finding its entry points and the codes that failed loads
 * return. Each test calls load and then examines the state it left through isLoaded, symbol and
 * errorText. TEST_LIBRARY has to name a library that exports platform_test_answer.
 */
#include "platform/dynamic_library.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(DynamicLibraryTest, LoadsAndFindsEntryPoints)
{
    DynamicLibrary library;
    ASSERT_EQ(library.load(QStringLiteral(TEST_LIBRARY)), 0) << library.errorText().toStdString();
    EXPECT_TRUE(library.isLoaded());
    const auto answer = reinterpret_cast<int (*)()>(library.symbol("platform_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library.symbol("no_such_entry"), nullptr);
    library.unload();
    EXPECT_FALSE(library.isLoaded());
    // The name was found before the unload, so null here comes from the missing library. The
    // pointer in answer must not be called any more.
    EXPECT_EQ(library.symbol("platform_test_answer"), nullptr);
}

TEST(DynamicLibraryTest, MissingFileIsModuleNotFound)
{
    QTemporaryDir folder;
    DynamicLibrary library;
    EXPECT_EQ(library.load(folder.filePath(QStringLiteral("Scanner_Access.so"))), DynamicLibrary::kModuleNotFound);
    EXPECT_FALSE(library.isLoaded());
    // A bare name takes the system loader's search path and has to give the same code as a full
    // path.
    EXPECT_EQ(library.load(QStringLiteral("libno_such_library_here.so")), DynamicLibrary::kModuleNotFound);
}

TEST(DynamicLibraryTest, FileThatIsNoLibraryIsBadImage)
{
    QTemporaryDir folder;
    QFile text(folder.filePath(QStringLiteral("Postlet.so")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();
    DynamicLibrary library;
    EXPECT_EQ(library.load(text.fileName()), DynamicLibrary::kBadImage);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_FALSE(library.errorText().isEmpty());
}

TEST(DynamicLibraryTest, FailedLoadReleasesThePreviousLibrary)
{
    DynamicLibrary library;
    ASSERT_EQ(library.load(QStringLiteral(TEST_LIBRARY)), 0);
    EXPECT_EQ(library.load(QStringLiteral("/nonexistent/lib.so")), DynamicLibrary::kModuleNotFound);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.load(QStringLiteral(TEST_LIBRARY)), 0);
    // The successful load also clears the text of the failure before it.
    EXPECT_TRUE(library.errorText().isEmpty());
}

} // namespace
