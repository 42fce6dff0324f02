#pragma once
// Bridge to the device query control, libdevqry.so in the program folder. The control is
// loaded once and kept; if it cannot be loaded, every query fails with the loader's message.
#include "platform/dynamic_library.h"

#include <QString>

class TDevqry {
public:
    // The control's one entry point: UTF-16 request in, UTF-16 reply out (owned by the control,
    // valid until the next call on the same thread).
    using QueryFunction = const char16_t* (*)(const char16_t* request);
    static constexpr const char* kEntryPoint = "devqry_Query";

    TDevqry();
    TDevqry(const TDevqry&) = delete;
    TDevqry& operator=(const TDevqry&) = delete;

    static QString libraryPath();
    bool isAvailable() const { return m_query != nullptr; }
    const QString& errorText() const { return m_error; }

    // Throws DevQueryError when the control is missing or gives no reply.
    QString Query(const QString& request);

private:
    DynamicLibrary m_library;
    QueryFunction m_query = nullptr;
    QString m_error;
};
