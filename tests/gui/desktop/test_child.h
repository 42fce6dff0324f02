#pragma once
// A program the test depends on (a bus daemon, a compositor), started before the application and
// ended with the test, even when the test is killed.
#include <QByteArray>
#include <QStringList>
#include <sys/types.h>

class TestChild {
public:
    // Its standard output comes back through readLine; its standard error goes to the test's.
    explicit TestChild(const QStringList& argv);
    ~TestChild();
    bool started() const { return m_pid > 0; }
    // One line of its output, at most maxBytes long; empty when it ended first.
    QByteArray readLine(int maxBytes = 4096);

private:
    pid_t m_pid = -1;
    int m_out = -1;
};
