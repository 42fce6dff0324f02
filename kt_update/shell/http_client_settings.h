#pragma once
// The proxy part of the main window's HTTP client: the settings set it, the download copies it.
// No request is ever sent through it.
#include <QString>

struct HttpClientSettings {
    QString ProxyServer;
    int ProxyPort = 0;
    QString ProxyUsername;
    QString ProxyPassword;
};
