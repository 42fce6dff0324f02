#pragma once
// A session bus of the test's own (dbus-daemon --session), started before the application so that
// every connection of the process goes to it.
#include "test_child.h"

#include <QString>

class PrivateBus {
public:
    PrivateBus();
    QString address() const { return m_address; }

private:
    TestChild m_daemon;
    QString m_address;
};
