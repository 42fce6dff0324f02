#pragma once
// The picture on every window of the program (task bar, Alt+Tab): the installed icon found by its
// theme name, else the picture <name>.svg in the program folder.
#include <QString>

void use_program_icon(const QString& name);
