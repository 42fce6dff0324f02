#pragma once
// The application object of KT_Update: an error that escapes every handler ends up in
// onUncaughtError instead of ending the program.
#include <QApplication>
#include <functional>

class KtApplication : public QApplication {
public:
    KtApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    std::function<void(QObject* sender, const QString& message)> onUncaughtError;
};
