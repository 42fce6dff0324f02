/*
 * Runs the Python registration service as a child process on a free local port, with its database
 * in a folder of its own. The other methods start the same script as a short-lived tool on that
 * database file, to add bindings or count them. The constructor blocks until the service has
 * printed its port.
 */
#include "tests/support/registration_stand_in.h"

#include <QDeadlineTimer>

namespace {

QString script()
{
    return qEnvironmentVariable("SOURCE_DIR") + QStringLiteral("/services/registration/registration_service.py");
}

} // namespace

RegistrationStandIn::RegistrationStandIn()
    : m_db(m_dir.filePath(QStringLiteral("registration.sqlite")))
{
    // Errors go to the test's own output, which leaves standard output for the port line.
    m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service.start(QStringLiteral("python3"), {script(), QStringLiteral("serve"), QStringLiteral("--db"), m_db,
                                                QStringLiteral("--port"), QStringLiteral("0"),
                                                QStringLiteral("--print-port")});
    const QDeadlineTimer deadline(60000);
    // Ends on a full line, after 60 seconds or when the process has exited. Without a line, the
    // conversion below gives port 0.
    while (!m_service.canReadLine() && !deadline.hasExpired() && m_service.state() != QProcess::NotRunning)
        m_service.waitForReadyRead(200);
    m_port = m_service.readLine().trimmed().toInt();
}

RegistrationStandIn::~RegistrationStandIn() { stop(); }

QString RegistrationStandIn::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

void RegistrationStandIn::stop()
{
    // Makes a second call harmless, as when a test stops the service and the destructor follows.
    if (m_service.state() == QProcess::NotRunning)
        return;
    m_service.kill();
    m_service.waitForFinished(10000);
}

QString RegistrationStandIn::run(const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral("python3"), QStringList{script()} + arguments + QStringList{QStringLiteral("--db"), m_db});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QByteArray RegistrationStandIn::addBinding(const QString& nsrsbh, const QString& skpbh, const QString& phone,
                                           const QString& kpdm, const QString& openid)
{
    return run({QStringLiteral("add-binding"), QStringLiteral("--nsrsbh"), nsrsbh, QStringLiteral("--skpbh"), skpbh,
                QStringLiteral("--phone"), phone, QStringLiteral("--kpdm"), kpdm, QStringLiteral("--openid"), openid})
        .trimmed()
        .toLatin1();
}

int RegistrationStandIn::bindingCount(const QString& nsrsbh, const QString& skpbh)
{
    const QStringList lines = run({QStringLiteral("list")}).split(u'\n');
    int count = 0;
    for (const QString& line : lines) {
        // binding, id, nsrsbh, skpbh, kpdm, phone, openid
        const QStringList fields = line.split(u'\t');
        // The size check skips the empty string that split leaves after the final line break,
        // before the fields are read.
        if (fields.size() >= 4 && fields[0] == QStringLiteral("binding") && fields[2] == nsrsbh && fields[3] == skpbh)
            ++count;
    }
    return count;
}
