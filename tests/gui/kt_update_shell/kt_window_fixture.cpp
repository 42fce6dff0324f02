/*
 * Gives a window test a temporary program folder and user environment, and reads back the
 * questions and log lines the run produced. The constructor sets the environment, program folder,
 * tray state, log clock and modal handler before a window is made. These hold for the whole
 * process, so a second fixture takes them over from the first.
 */
#include "kt_window_fixture.h"

#include "common/gbk.h"
#include "common/modal.h"
#include "common/program_folder.h"
#include "common/tray_presence.h"
#include "kt_update/engine/run_log.h"
#include "kt_update/shell/tfinfomsg.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>

KtWindowFixture::KtWindowFixture()
{
    qputenv("HOME", (m_root.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_root.path() + QStringLiteral("/home/.config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (m_root.path() + QStringLiteral("/run")).toUtf8());
    m_folder = m_root.path() + QStringLiteral("/Host/Update");
    QDir().mkpath(m_folder);
    set_program_folder_override(m_folder + QStringLiteral("/"));
    // The offscreen platform has no tray; tests without one say so themselves.
    TrayPresence::instance().force(true);
    // A fixed clock makes the log's file name predictable, and log_lines opens it as 20240315.log.
    run_log().set_clock([] { return QDateTime(QDate(2024, 3, 15), QTime(10, 0)); });
    modal::set_handler([this](QDialog& dialog) {
        auto& box = static_cast<TFinfomsg&>(dialog);
        questions << box.Lcaption->text() + QLatin1Char('|') + box.Linfo->text();
        return answer;
    });
}

KtWindowFixture::~KtWindowFixture()
{
    // Queued lines are written while the folder still exists; m_root removes it after this body.
    run_log().flush();
    modal::set_handler({});
}

QString KtWindowFixture::shell_folder() const
{
    return m_root.path() + QStringLiteral("/Host");
}

void KtWindowFixture::write_ini(const QString& text) const
{
    QFile file(m_folder + QStringLiteral("/set.ini"));
    if (file.open(QIODevice::WriteOnly))
        file.write(to_gbk(QString(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))));
}

std::unique_ptr<TFMain> KtWindowFixture::create(const QString& updateParam)
{
    return std::make_unique<TFMain>(updateParam);
}

QStringList KtWindowFixture::log_lines() const
{
    run_log().flush();
    QFile file(m_folder + QStringLiteral("/log/20240315.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = from_gbk(file.readAll());
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // "10:00:00 " is nine characters, so "10:00:00 start" becomes "start".
    for (QString& line : lines)
        line = line.mid(9); // without "hh:mm:ss "
    return lines;
}
