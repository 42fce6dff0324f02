#pragma once
// Running processes, starting programs and waiting for them.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct ProcessEntry {
    qint64 pid = 0;
    QString exeBaseName; // base name of the executable file
    QString exePath;     // whole path of the executable, when readable
    QString argv0;
    QString comm;
};

QList<ProcessEntry> list_processes();

struct RunResult {
    bool started = false;
    int exitCode = -1;
    QString error; // why it could not be started
};

// Starts the program and waits for its exit code, calling whileWaiting every pollMs.
RunResult run_and_wait(const QString& program, const QStringList& arguments,
                       const std::function<void()>& whileWaiting, int pollMs = 10);

struct OutputResult {
    bool finished = false; // started, ended by itself within the deadline and the bound
    int exitCode = -1;
    QByteArray output; // standard output; standard error is dropped
};

// Runs a helper tool for its output, without a shell. A tool that writes more than maxBytes or
// runs past timeoutMs is killed and counts as unfinished.
OutputResult run_for_output(
    const QString& program, const QStringList& arguments, qsizetype maxBytes, int timeoutMs);
// The shell's "Open": starts the program without waiting and without ties to this process.
bool start_detached(const QString& program, const QStringList& arguments = {},
                    const QString& workingFolder = {});
