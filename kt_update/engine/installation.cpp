/*
 * Runs an installer command line to its end and reduces the outcome to a result code in which 0
 * means success. The host software is judged by its flag, so that flag has to be read before the
 * run and again after it.
 */
#include "kt_update/engine/installation.h"

#include "kt_update/engine/ascii_text.h"
#include "platform/desktop_services.h"
#include "platform/processes.h"

int exec_wait(const QString& commandLine, quint16 showMode, const std::function<void()>& whileWaiting)
{
    Q_UNUSED(showMode);
    if (commandLine.isEmpty() || commandLine.size() > kMaxCommandLine)
        return 1;
    const RunResult result = run_and_wait(commandLine, {}, whileWaiting, 10);
    return result.started ? result.exitCode : 1;
}

int read_azcg(bool isWin64)
{
    QString text = read_host_install_flag(QStringLiteral("AZCG"), isWin64);
    // A registry string ends at its first NUL.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    text = text.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("0");
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

bool is_host_software(const QString& softId)
{
    return ascii_upper(softId.trimmed()) == u"VXHOST";
}

int install_result_code(
    const QString& softId, int exitCode, int flagBefore, const std::function<int()>& readFlag)
{
    // With flagBefore 0 and a fresh reading of 1 the result is 0; with flagBefore 1 it is 1 and
    // readFlag is not called.
    if (is_host_software(softId))
        return flagBefore != 1 && readFlag() == 1 ? 0 : 1;
    return exitCode;
}
