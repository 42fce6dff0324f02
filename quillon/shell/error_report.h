#pragma once
// The default error report of Quillon: an error that no handler catches is shown in an error
// message box with its text, and the program goes on.
#include <QString>
#include <exception>

class QWidget;

void report_error(QWidget* parent, const QString& text);

// Runs one event handler; an error escaping it goes to the default error report instead of
// unwinding through Qt's event loop.
template <typename Handler> void run_guarded(QWidget* parent, Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        report_error(parent, QString::fromUtf8(error.what()));
    }
}
