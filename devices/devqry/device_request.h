#pragma once
// Reading a request of the device query: its business id and its device password.
#include <QString>
#include <optional>

struct DeviceRequest {
    QString businessId;
    QString password; // input/skpkl
};

// Empty when the text is not a well-formed request (or too long, or carries a document type).
std::optional<DeviceRequest> parse_device_request(const QString& text);
