/*
 * Reads the process table from /proc and starts programs through QProcess: waiting for the exit
 * code with output forwarded, waiting under a time and size bound with output captured, or
 * detached. list_processes() takes three views of a process (exe link, first argument, comm) and
 * names it by the first that is not empty. The two waiting functions block the calling thread and
 * fill result structs whose defaults mean failure, so an early return reports one without further
 * setup.
 */
#include "platform/processes.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Plain read(2): QFile's buffering costs more than the whole scan of small /proc files.
QByteArray read_small_file(const char* path)
{
    char buffer[4096];
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // One read only: content past 4096 bytes is cut, and an error and an empty file both give an
    // empty array.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? QByteArray(buffer, int(got)) : QByteArray();
}

QString executable_path(const char* link)
{
    char buffer[4096];
    const ssize_t got = ::readlink(link, buffer, sizeof buffer);
    // readlink adds no NUL and cuts a long target silently, so a result that fills the buffer may
    // be incomplete and is dropped.
    if (got <= 0 || got == ssize_t(sizeof buffer))
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, int(got)));
    // A program replaced on disk while running (an update) still counts as that program.
    const QLatin1String deleted(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

QString base_name(const QString& path)
{
    // Without a slash lastIndexOf gives -1 and mid(0) keeps the whole text: "/usr/bin/env" gives
    // "env", and a bare "env" stays as it is.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool all_digits(const char* name)
{
    if (!*name)
        return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

} // namespace

QList<ProcessEntry> list_processes()
{
    QList<ProcessEntry> entries;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return entries;
    char path[64];
    while (const dirent* item = ::readdir(proc)) {
        // Process folders are named by their pid; entries such as "self" or "meminfo" are not
        // processes to list.
        if (!all_digits(item->d_name))
            continue;
        ProcessEntry entry;
        entry.pid = std::atoll(item->d_name);
        std::snprintf(path, sizeof path, "/proc/%lld/exe", entry.pid);
        entry.exePath = executable_path(path);
        std::snprintf(path, sizeof path, "/proc/%lld/cmdline", entry.pid);
        const QByteArray cmdline = read_small_file(path);
        // A NUL ends each argument in cmdline, so the text before the first one is argv[0]. Kernel
        // threads have an empty cmdline and are named by comm.
        entry.argv0 = QFile::decodeName(cmdline.left(cmdline.indexOf('\0')));
        std::snprintf(path, sizeof path, "/proc/%lld/comm", entry.pid);
        entry.comm = QFile::decodeName(read_small_file(path).trimmed());
        if (entry.comm.isEmpty() && entry.argv0.isEmpty() && entry.exePath.isEmpty())
            continue; // ended while we looked
        // Another user's process hides its exe link; its argv[0] or comm still names it.
        const QString& named = !entry.exePath.isEmpty() ? entry.exePath
                               : !entry.argv0.isEmpty() ? entry.argv0
                                                        : entry.comm;
        entry.exeBaseName = base_name(named);
        entries.append(entry);
    }
    ::closedir(proc);
    return entries;
}

RunResult run_and_wait(const QString& program, const QStringList& arguments,
                       const std::function<void()>& whileWaiting, int pollMs)
{
    RunResult result;
    QProcess process;
    // Forwarded output never fills a pipe, so a chatty installer cannot stall.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.error = process.errorString();
        return result;
    }
    result.started = true;
    // waitForFinished returns false on a timeout, which is what lets whileWaiting run between
    // waits. It also returns false for a process that is already over, so the state check is
    // needed to end the loop.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(pollMs)) {
        if (whileWaiting)
            whileWaiting();
    }
    // A child killed by a signal reports 128 + signal, as shells do.
    result.exitCode = process.exitStatus() == QProcess::CrashExit ? 128 + process.exitCode()
                                                                 : process.exitCode();
    return result;
}

OutputResult run_for_output(
    const QString& program, const QStringList& arguments, qsizetype maxBytes, int timeoutMs)
{
    OutputResult result;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    // One deadline covers start and run together; each wait gets only the time that is left.
    const QDeadlineTimer deadline(timeoutMs);
    if (!process.waitForStarted(int(deadline.remainingTime())))
        return result;
    // Asks for one byte past the bound, enough to tell an output of exactly maxBytes from a longer
    // one: with maxBytes 100 and 80 bytes held it asks for 21, and a total of 101 returns false.
    // Later calls then ask for 0 bytes and stay false.
    const auto takeOutput = [&] {
        result.output += process.read(maxBytes + 1 - result.output.size());
        return result.output.size() <= maxBytes;
    };
    while (takeOutput() && process.state() != QProcess::NotRunning && !deadline.hasExpired())
        process.waitForReadyRead(int(deadline.remainingTime()));
    // The tool can write its last bytes after the loop's final read, so output is taken once more
    // before the run counts as finished. On failure the result still holds what was read, at most
    // maxBytes + 1 bytes.
    if (process.state() != QProcess::NotRunning || !takeOutput()) {
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    // A tool ended by a signal leaves finished false although exitCode is set, so callers must
    // look at finished first.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    return result;
}

bool start_detached(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}
