#pragma once
// Errors of the device query: a reply that cannot be read or a control that cannot be reached.
#include <QString>
#include <stdexcept>

class DevQueryError : public std::runtime_error {
public:
    explicit DevQueryError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};
