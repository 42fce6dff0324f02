/*
 * Decides from two digests and a vouching flag whether an installer passes.
 */
#include "kt_update/engine/digest_check.h"

bool digest_accepted(const QString& expected, const QString& computed, bool vouched)
{
    // Comes first, so two empty digests never count as equal.
    if (computed.isEmpty())
        return false;
    if (expected == QLatin1String(kNoDigestKnown))
        return vouched;
    return expected == computed;
}

bool is_https_address(const QByteArray& requestUrl)
{
    return requestUrl.trimmed().toLower().startsWith("https://");
}
