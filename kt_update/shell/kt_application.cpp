/*
 * Catches whatever an event handler lets escape and passes its text to onUncaughtError, if one is
 * set; the event then counts as not handled.
 */
#include "kt_update/shell/kt_application.h"

KtApplication::KtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KtApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        if (onUncaughtError)
            onUncaughtError(receiver, QString::fromUtf8(error.what()));
    } catch (...) {
        if (onUncaughtError)
            onUncaughtError(receiver, QStringLiteral("unknown error"));
    }
    return false;
}
