/*
 * Starts a weston process with its socket in a temporary folder, waits for the socket file to
 * appear, then points this process's Wayland and Qt variables at it. The queries run weston's own
 * tools against that socket: one gives the scene graph as text to be parsed, the other leaves a
 * picture file to be loaded. The session has to be built before the QApplication, because Qt
 * chooses its platform plugin when the application is created.
 */
#include "weston_session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace {
// weston's tools are run with the session's socket by its full path: tests change
// XDG_RUNTIME_DIR for the programs under test.
QString run_tool(const QString& socket, const QString& program, const QStringList& args,
    const QString& workingFolder = QString())
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    tool.setProcessEnvironment(environment);
    tool.setWorkingDirectory(workingFolder);
    tool.start(program, args);
    // A tool that cannot be started or runs past ten seconds gives a null string, which callers
    // meet as empty output.
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}
} // namespace

WestonSession::WestonSession()
{
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_socket = m_runtime.filePath(QStringLiteral("wayland-test"));
    const QByteArray runtime = QFile::encodeName(m_runtime.path());
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime);
    m_weston = std::make_unique<TestChild>(QStringList { qEnvironmentVariable("WESTON"),
        QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
        QStringLiteral("--socket=wayland-test"), QStringLiteral("--debug"), QStringLiteral("--idle-time=0"),
        QStringLiteral("--log=") + m_runtime.filePath(QStringLiteral("weston.log")) });
    const QDeadlineTimer ready(10000);
    // The socket file appearing is the sign that weston accepts clients.
    while (!QFile::exists(m_socket) && !ready.hasExpired())
        QThread::msleep(20);
    m_listening = QFile::exists(m_socket);
    if (!m_listening) {
        qputenv("XDG_RUNTIME_DIR", before);
        return;
    }
    // With an absolute path here, Wayland clients do not look in XDG_RUNTIME_DIR, so a later
    // change of that variable does not cut the connection.
    qputenv("WAYLAND_DISPLAY", QFile::encodeName(m_socket));
    qputenv("QT_QPA_PLATFORM", "wayland");
}

std::optional<QRect> WestonSession::windowOf(const QString& title) const
{
    const QString graph = run_tool(m_socket, QStringLiteral("weston-debug"), { QStringLiteral("scene-graph") });
    const QString view = QStringLiteral("PID %1, surface ID").arg(QCoreApplication::applicationPid());
    const QString named = QStringLiteral("top-level window '") + title + QLatin1Char('\'');
    static const QRegularExpression position(QStringLiteral(R"(position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))"));
    const QStringList lines = graph.split(QLatin1Char('\n'));
    // The position stands on the line after the one naming the window, so the last line is not
    // tried as a name.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].contains(view) || !lines[i].contains(named))
            continue;
        const QRegularExpressionMatch at = position.match(lines[i + 1]);
        if (!at.hasMatch())
            return std::nullopt;
        // The graph's second corner is exclusive and QRect's is inclusive: (10, 20) -> (110, 70)
        // becomes a rectangle 100 wide and 50 high.
        return QRect(QPoint(at.captured(1).toInt(), at.captured(2).toInt()),
            QPoint(at.captured(3).toInt() - 1, at.captured(4).toInt() - 1));
    }
    return std::nullopt;
}

QImage WestonSession::screenshot() const
{
    QTemporaryDir folder;
    // The tool saves into its working folder under a name of its own choosing, so the picture is
    // found by listing a fresh folder.
    run_tool(m_socket, QStringLiteral("weston-screenshooter"), {}, folder.path());
    const QStringList shots = QDir(folder.path()).entryList({ QStringLiteral("*.png") }, QDir::Files);
    return shots.isEmpty() ? QImage() : QImage(folder.filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
}
