/*
 * Runs the Python update service as a child process and learns its port from the service's own
 * output. The constructor blocks until the port is known, the child ends or time runs out; url()
 * builds addresses from that port, and the destructor stops the child.
 */
#include "update_service_process.h"

#include <QDeadlineTimer>

QString UpdateServiceProcess::script(const QString& name)
{
    // SOURCE_DIR must name the source tree in the environment.
    return qEnvironmentVariable("SOURCE_DIR") + QStringLiteral("/services/update_service/") + name;
}

bool UpdateServiceProcess::make_test_ca(const QString& folder)
{
    return QProcess::execute(QStringLiteral("sh"), {script(QStringLiteral("make_test_ca.sh")), folder}) == 0;
}

UpdateServiceProcess::UpdateServiceProcess(const QStringList& arguments)
{
    // The child's error output goes straight to the test's own, so only standard output is
    // searched for the port.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("python3"), QStringList{script(QStringLiteral("update_service.py"))} + arguments);
    const QDeadlineTimer deadline(20000);
    QByteArray seen;
    // Ends early if the child dies; m_port then stays 0, which callers assert against.
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        // Lines already buffered are taken first, because waitForReadyRead() reports only newly
        // arrived data.
        if (m_process.canReadLine() || m_process.waitForReadyRead(200)) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("PORT ")) {
                    // "PORT 8123" gives 8123.
                    m_port = line.mid(5).toInt();
                    return;
                }
            }
        }
    }
}

UpdateServiceProcess::~UpdateServiceProcess()
{
    m_process.kill();
    // Waits so that the child is gone before the QProcess is destroyed.
    m_process.waitForFinished(5000);
}

QString UpdateServiceProcess::url(const QString& path, bool https) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(https ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port).arg(path);
}
