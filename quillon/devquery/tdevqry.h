#pragma once
// Bridge to the device query control (libdevqry.so in the program folder).
#include <QString>

class TDevqry {
public:
    QString Query(const QString& request) { return {}; }
};
