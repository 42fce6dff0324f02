/*
 * Fills a ProxySettings from the INI file; the values are not checked here, so form_post trims
 * host and port and treats an unknown kind as HTTP.
 */
#include "maker/Postlet/proxy_settings.h"

#include "common/ini_file.h"

ProxySettings read_proxy_settings(const QString& iniPath)
{
    const IniFile ini(iniPath);
    const QString section = QStringLiteral("Proxy");
    ProxySettings proxy;
    proxy.use = ini.readBool(section, QStringLiteral("UseProxy"), false);
    proxy.host = ini.readString(section, QStringLiteral("ProxyIP"));
    proxy.port = ini.readString(section, QStringLiteral("ProxyPort"));
    proxy.user = ini.readString(section, QStringLiteral("ProxyUser"));
    proxy.password = ini.readSecret(section, QStringLiteral("ProxyPwd"));
    proxy.kind = ini.readInteger(section, QStringLiteral("ProxyDLFS"), ProxySettings::Http);
    return proxy;
}
