/*
 * Maps each kind of failure to its wording for the log. The status is used for an error answer and
 * a refused continuation, the detail only for a connection failure.
 */
#include "kt_update/engine/download_failure.h"

QString download_failure_text(DownloadFailure failure, int status, const QString& detail)
{
    const QString code = QStringLiteral("HTTP %1").arg(status);
    switch (failure) {
    case DownloadFailure::None:
        return {};
    case DownloadFailure::Stopped:
        return QStringLiteral("用户中止");
    case DownloadFailure::Connection:
        return QStringLiteral("网络连接失败：") + detail;
    case DownloadFailure::TimedOut:
        return QStringLiteral("连接或读取超时");
    case DownloadFailure::Status:
        return QStringLiteral("服务器应答") + code;
    case DownloadFailure::RangeRefused:
        // From 300 up the server refused, and the code is quoted; a lower one, such as 206, means
        // the answer did not fit the part already held.
        return status >= 300 ? QStringLiteral("服务器拒绝续传(") + code + u')'
                             : QStringLiteral("续传应答与已下载部分不符");
    case DownloadFailure::Dropped:
        return QStringLiteral("连接中断，文件未下载完整");
    case DownloadFailure::EndedShort:
        return QStringLiteral("服务器应答提前结束，文件不完整");
    case DownloadFailure::TooLarge:
        return QStringLiteral("文件超出应有大小");
    case DownloadFailure::DiskFull:
        return QStringLiteral("磁盘空间不足");
    case DownloadFailure::LocalFile:
        return QStringLiteral("无法写入下载文件");
    }
    // Reached only by a value outside the enum; without a default label the compiler can warn
    // about a missing case.
    return {};
}
