/*
 * Loads the control in the constructor and passes requests to its entry point. A failed load does
 * not throw there: it leaves m_query null and the reason in m_error, which Query then throws.
 */
#include "quillon/devquery/tdevqry.h"

#include "common/program_folder.h"
#include "quillon/devquery/devquery_error.h"

TDevqry::TDevqry()
{
    const QString path = libraryPath();
    const int code = m_library.load(path);
    if (code != 0) {
        m_error = QStringLiteral("Unable to load %1 (%2): %3").arg(path).arg(code).arg(m_library.errorText());
        return;
    }
    m_query = reinterpret_cast<QueryFunction>(m_library.symbol(kEntryPoint));
    if (!m_query)
        m_error = QStringLiteral("%1 has no entry point %2").arg(path, QLatin1String(kEntryPoint));
}

QString TDevqry::libraryPath()
{
    return program_folder() + QStringLiteral("libdevqry.so");
}

QString TDevqry::Query(const QString& request)
{
    if (!m_query)
        throw DevQueryError(m_error);
    // The request outlives the call, and the reply is copied below before a later call can replace
    // it.
    const char16_t* reply = m_query(reinterpret_cast<const char16_t*>(request.utf16()));
    if (!reply)
        throw DevQueryError(QStringLiteral("The device query control gave no reply"));
    return QString::fromUtf16(reply);
}
