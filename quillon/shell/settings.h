#pragma once
// Keys and defaults of iniSys.ini, the one settings file of Quillon, beside the executable.
#include "common/ini_file.h"

#include <QString>

namespace settings {

inline const QString kSys = QStringLiteral("sys");
inline const QString kLogfile = QStringLiteral("logfile");
inline const QString kProxy = QStringLiteral("Proxy");

// [sys]
inline const QString kUrl = QStringLiteral("URL");
inline const QString kPsw = QStringLiteral("PSW");
inline const QString kGzh = QStringLiteral("GZH");
inline const QString kUdpSvr = QStringLiteral("UdpSvr");
inline const QString kUdpPrt = QStringLiteral("UdpPrt");
inline const QString kUdpPrtSvr = QStringLiteral("UdpPrtSvr");
inline const QString kUdpKey = QStringLiteral("UdpKey");
// Login names, comma-separated, besides the user's own whose sockets may take scans on loopback.
inline const QString kUdpPeerAccounts = QStringLiteral("UdpPeerAccounts");

// [logfile]
inline const QString kIs = QStringLiteral("IS");
inline const QString kXh = QStringLiteral("xh");
inline const QString kDate = QStringLiteral("date");
inline const QString kKeepDays = QStringLiteral("KeepDays");

// [Proxy]
inline const QString kUseProxy = QStringLiteral("UseProxy");
inline const QString kProxyIP = QStringLiteral("ProxyIP");
inline const QString kProxyPort = QStringLiteral("ProxyPort");
inline const QString kProxyUser = QStringLiteral("ProxyUser");
inline const QString kProxyPwd = QStringLiteral("ProxyPwd");
inline const QString kProxyDLFS = QStringLiteral("ProxyDLFS");

// Default of sys/URL: the registration service of this deployment. Installations here run the
// service stand-in (services/) on this machine at port 18090; a site with a real service host
// writes its address into iniSys.ini.
inline const QString kDefaultUrl = QStringLiteral("http://127.0.0.1:18090");
inline const QString kDefaultPsw = QStringLiteral("13572460");
inline const QString kDefaultGzh = QStringLiteral("青禾发票助手");
inline const QString kDefaultUdpSvr = QStringLiteral("127.0.0.1");
inline constexpr int kDefaultUdpPrt = 6666;
inline constexpr int kDefaultUdpPrtSvr = 7111;
// The relay key used to be built in; it is a setting (sys/UdpKey) with that value as default.
inline const QString kDefaultUdpKey = QStringLiteral("qhfpz");
inline const QString kDefaultXh = QStringLiteral("0");
inline constexpr int kDefaultKeepDays = 90;

// iniSys.ini in the program folder (nothing is created until something is written).
QString path();

} // namespace settings
