#pragma once
// Pushes what was written to an open file down to the disk before the caller goes on.
#include <QFileDevice>

// Flushes Qt's buffer and waits for the system to store the file's data; false on failure.
bool sync_to_disk(QFileDevice& file);
