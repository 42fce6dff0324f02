#include "private_bus.h"

#include <cstdlib>

PrivateBus::PrivateBus()
    : m_daemon({ qEnvironmentVariable("DBUS_DAEMON"), QStringLiteral("--session"), QStringLiteral("--nofork"),
        QStringLiteral("--print-address=1") })
{
    // The daemon prints its address as one line once it listens.
    const QByteArray line = m_daemon.readLine();
    if (line.isEmpty())
        return;
    m_address = QString::fromLocal8Bit(line);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.constData(), 1);
}
