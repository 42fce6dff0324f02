/*
 * Runs a program with its standard output on a pipe and ends it with SIGTERM, then waits for it so
 * no zombie remains. With an empty argument list or a failed pipe, nothing starts and readLine
 * returns an empty line.
 */
#include "test_child.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

TestChild::TestChild(const QStringList& argv)
{
    int out[2];
    if (argv.isEmpty() || ::pipe(out) != 0)
        return;
    std::vector<QByteArray> args;
    for (const QString& arg : argv)
        args.push_back(arg.toLocal8Bit());
    std::vector<char*> raw;
    // These pointers lead into args, which must stay unchanged until execvp.
    for (QByteArray& arg : args)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(out[1]);
    m_out = out[0];
}

TestChild::~TestChild()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
}

QByteArray TestChild::readLine(int maxBytes)
{
    QByteArray line;
    char c = 0;
    while (m_out >= 0 && ::read(m_out, &c, 1) == 1 && c != '\n' && line.size() < maxBytes)
        line.append(c);
    return line;
}
