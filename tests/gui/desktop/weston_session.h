#pragma once
// A headless weston of the test's own, with the debug protocol (scene graph) and a software
// renderer (screenshots), in a private runtime folder. Once it listens, this process's Qt
// application connects to it through WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland.
#include "test_child.h"

#include <QApplication>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <optional>

class WestonSession {
public:
    WestonSession();
    // False when weston did not come up within its deadline; then nothing was set.
    bool listening() const { return m_listening; }

    // Where the compositor shows a top-level window of this process with this title, if it does.
    std::optional<QRect> windowOf(const QString& title) const;
    // The whole output as the compositor drew it; null when the screenshot failed.
    QImage screenshot() const;

private:
    QTemporaryDir m_runtime;
    QString m_socket;
    std::unique_ptr<TestChild> m_weston;
    bool m_listening = false;
};

// The test's main: the cases of Test (constructed with the session) in an application on weston.
template <class Test>
int exec_under_weston(int argc, char** argv)
{
    WestonSession weston;
    if (!weston.listening()) {
        std::fprintf(stderr, "weston did not start\n");
        return 1;
    }
    QApplication app(argc, argv);
    Test test(weston);
    return QTest::qExec(&test, argc, argv);
}
