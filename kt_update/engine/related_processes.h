#pragma once
// Whether the related programs named in set.ini [Monitor] are running.
#include <QString>
#include <array>
#include <functional>

using RelatedNames = std::array<QString, 8>; // executable names of slots 1 to 8

// 1 when a running process's executable base name or whole executable path equals the
// name, ASCII letters compared without case; else 0 (also when no process list is had).
int process_exists(const QString& name);

// Goes through the eight slots in order: a trimmed, non-empty name that runs counts one;
// pauseAfterSlot runs after every slot, empty or not.
int count_running(const RelatedNames& names, const std::function<void()>& pauseAfterSlot);
