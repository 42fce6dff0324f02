#pragma once
// The application's title: window caption, tray hint and caption of the default error report.
#include <QString>

inline const QString kAppTitle = QStringLiteral("青禾发票助手");
// Caption of every information message of the assistant.
inline const QString kInfoCaption = QStringLiteral("提示信息");
