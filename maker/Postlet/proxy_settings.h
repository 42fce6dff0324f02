#pragma once
// The proxy that Quillon's user chose in the proxy dialog (section Proxy of iniSys.ini).
#include <QString>

struct ProxySettings {
    enum Kind { Http = 0, Socks4 = 1, Socks5 = 2 };
    bool use = false;
    QString host;
    QString port;
    QString user;
    QString password;
    int kind = Http;
};

ProxySettings read_proxy_settings(const QString& iniPath);
