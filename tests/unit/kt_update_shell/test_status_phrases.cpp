/*
 * Checks the table-like translation of connection status texts into the Chinese wording shown to
 * the user.
 */
#include "kt_update/shell/status_phrases.h"

#include <gtest/gtest.h>

TEST(StatusPhrases, ClientStatusTextsInTheUpdatersWords)
{
    // Outer blanks are ignored but letter case counts: "connected." comes back unchanged, as does
    // any other text here without a phrase.
    const struct {
        const char* status;
        const char* shown;
    } cases[] = {
        {"Connected.", "成功连接到升级服务器...."},
        {"Disconnected.", "连接已经挂断...."},
        {"Disconnecting.", "准备挂断连接...."},
        {"Connecting to 10.0.0.5.", "连接到 10.0.0.5."},
        {"Resolving hostname dl.example.com.", "重定向 dl.example.com."},
        {"  Connected.  ", "成功连接到升级服务器...."},
        {"connected.", "connected."},
        {"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status_phrase(QString::fromUtf8(c.status)), QString::fromUtf8(c.shown)) << c.status;
}
