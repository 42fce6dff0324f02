#pragma once
// Settings an earlier version kept per user in one folder, $XDG_DATA_HOME/qinghe/<program>/ (and
// the folder above's files in $XDG_DATA_HOME/qinghe/), moved once into today's layers.
#include <QStringList>

// Renames each earlier folder or file it finds out of the way first (so it is never read again, and
// of two programs starting at once only one moves it), then writes the keys the programs
// themselves write ([Proxy], the device password, the listening port) that differ from what the
// layers give now, stored values as they are (a protected secret stays protected), and moves the
// logs and the simulated device's state beside them. Returns one line per move for the log.
QStringList move_earlier_layout();
