#pragma once
// The folder of the running executable, ending with a separator: every file of a program is
// found relative to it.
#include <QString>

QString program_folder();
// Tests run code from a temporary folder without copying the executable.
void set_program_folder_override(const QString& folder);
