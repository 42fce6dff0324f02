#pragma once
// Message texts shared by registration and the binding dialog.
#include "common/gbk.h"
#include "quillon/shell/app_title.h"

#include <QByteArray>
#include <QString>

// "\r\n返回代码【" + reply + "】": the service's reply shown as the failure's return code.
inline QString return_code_line(const QByteArray& reply)
{
    return QStringLiteral("\r\n返回代码【") + from_gbk(reply) + QStringLiteral("】");
}

inline QString network_failure_text(const QByteArray& reply)
{
    return QStringLiteral("网络连接断开或其它异常，请检查网络！") + return_code_line(reply);
}
