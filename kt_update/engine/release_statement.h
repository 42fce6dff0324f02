#pragma once
// The publisher's signed statement of the current release, fetched beside the version check:
// "soft=<SoftId or *> ver=<version> expires=<unix time>" in a signature's trusted comment. Without
// a valid, unexpired one, a frozen or replayed answer of the service cannot be told from a true one.
#include "kt_update/engine/minisign_format.h"

#include <QList>
#include <QString>
#include <optional>

struct ReleaseStatement {
    QString soft;
    QString ver;
    qint64 expires = 0; // seconds since 1970
};

struct StatementVerdict {
    std::optional<ReleaseStatement> statement; // set when it holds
    QString failure; // else why not, for the window and the run log
};

// text: the statement's .minisig. It must verify with a listed key, name this program (or "*"),
// and not have expired at now.
StatementVerdict check_statement(
    const QList<MinisignKey>& keys, const QByteArray& text, const QString& softId, qint64 now);

// The newest statement version seen on this machine, per program, kept in iniPath.
QString newest_seen_statement(const QString& iniPath, const QString& softId);
// Keeps version when it is newer than the one kept; a write that fails keeps nothing.
void record_seen_statement(const QString& iniPath, const QString& softId, const QString& version);
