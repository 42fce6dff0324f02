#pragma once
// Keys and defaults of iniSys.ini, the one settings file of Quillon, beside the executable.
#include "common/ini_file.h"

#include <QString>

namespace settings {

inline const QString kSys = QStringLiteral("sys");
inline const QString kLogfile = QStringLiteral("logfile");
inline const QString kProxy = QStringLiteral("Proxy");

// Default of sys/URL: the registration service of this deployment (the local stand-in).
inline const QString kDefaultUrl = QStringLiteral("http://127.0.0.1:18090");
inline const QString kDefaultPsw = QStringLiteral("13572460");
inline const QString kDefaultGzh = QStringLiteral("青禾发票助手");
inline const QString kDefaultUdpSvr = QStringLiteral("127.0.0.1");
inline constexpr int kDefaultUdpPrt = 6666;
inline constexpr int kDefaultUdpPrtSvr = 7111;
// The relay key used to be built in; it is a setting (sys/UdpKey) with that value as default.
inline const QString kDefaultUdpKey = QStringLiteral("qhfpz");

// iniSys.ini in the program folder (nothing is created until something is written).
QString path();

} // namespace settings
