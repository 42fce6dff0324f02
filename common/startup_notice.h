#pragma once
// Launch feedback on X11: a launcher that started a program with DESKTOP_STARTUP_ID shows a busy
// cursor or a task bar entry until the program says the start is over. A program that comes up
// without a window, or a later start answered by the running instance, must say so itself.
#include <QByteArray>

// Sends "remove:" for the startup sequence with this id to the root window (nothing off X11 or
// for an empty id).
void complete_startup(const QByteArray& startupId);
