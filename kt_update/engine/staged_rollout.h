#pragma once
// Staged rollout: the share of machines that take a release, named by the publisher in the
// installer's signed trusted comment ("rollout=P"), and which machines fall into it.
#include <QByteArray>
#include <QString>
#include <optional>

inline constexpr int kWholeRollout = 100;

// 0..99: the first four bytes of SHA-256 of "<machine id>/<SoftId>/<version>" (UTF-8) as a
// big-endian number, modulo 100. It changes with every release, so the same machines are not
// always the first.
int rollout_bucket(const QString& machineId, const QString& softId, const QString& version);
// "rollout=P" of a trusted comment, 0..100; 100 when the field is absent. Nothing when it is
// given twice or is not a plain number in that range.
std::optional<int> signed_rollout(const QByteArray& trustedComment);
// A machine takes the release only when its bucket is below the share; 0 halts it everywhere.
inline bool admitted_by_rollout(int bucket, int percent)
{
    return bucket < percent;
}
