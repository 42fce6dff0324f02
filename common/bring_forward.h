#pragma once
// Brings a top-level window back for a later start of the program: restored if minimised, shown
// and raised. Under Wayland a client can neither restore a minimised window nor raise a covered
// one, so the window is mapped anew there, which the compositor puts in front; the later start's
// activation token, when it had one, then asks the compositor for the focus as well.
#include <QString>

class QWidget;

void bring_window_forward(QWidget* window, const QString& activationToken = QString());
