/*
 * Puts the known English fragments of a status text into Chinese and leaves the rest as it is.
 */
#include "kt_update/shell/status_phrases.h"

#include <utility>

QString status_phrase(const QString& statusText)
{
    // Order matters: "Disconnected" must go before "Connected" would match inside it.
    static const std::pair<const char16_t*, const char16_t*> phrases[] = {
        {u"Disconnected", u"连接已经挂断..."},
        {u"Disconnecting", u"准备挂断连接..."},
        {u"Connected", u"成功连接到升级服务器..."},
        {u"Connecting to", u"连接到"},
        {u"Resolving hostname", u"重定向"},
    };
    QString text = statusText.trimmed();
    // Only the fragment is replaced: "Connecting to" followed by a host name becomes "连接到" with
    // the host name kept.
    for (const auto& [phrase, replacement] : phrases)
        text.replace(QString::fromUtf16(phrase), QString::fromUtf16(replacement), Qt::CaseSensitive);
    return text;
}
