/*
 * Answers from a per-host table and renews its entries through asynchronous QHostInfo lookups.
 * addresses() returns what the entry holds without waiting and starts a lookup if none is running
 * and the entry is stale; the callback stores the result for a later call. A renewal leaves the
 * old state in place, so Pending is seen just until a name's first lookup ends or is given up.
 */
#include "quillon/scanner/peer_lookup.h"

#include <QHostInfo>

PeerLookup::~PeerLookup()
{
    for (const Entry& entry : std::as_const(m_entries))
        if (entry.lookupId >= 0)
            QHostInfo::abortHostLookup(entry.lookupId);
}

PeerLookup::Answer PeerLookup::addresses(const QString& host)
{
    const QHostAddress literal(host);
    if (!literal.isNull())
        return { State::Known, { literal } };
    if (!m_entries.contains(host) && m_entries.size() >= kMaxHosts)
        m_entries.clear(); // a changed setting leaves old names behind; they are looked up again
    // A new entry's timers start out expired, so its first lookup begins in this same call.
    Entry& entry = m_entries[host];
    if (entry.lookupId >= 0 && entry.lookupEnds.hasExpired()) {
        QHostInfo::abortHostLookup(entry.lookupId);
        entry.lookupId = -1;
        entry.answer.state = entry.answer.addresses.isEmpty() ? State::Failed : State::Known;
        entry.fresh.setRemainingTime(kKeepFailureMs);
    }
    if (entry.lookupId < 0 && entry.fresh.hasExpired())
        startLookup(host, entry);
    return entry.answer;
}

void PeerLookup::startLookup(const QString& host, Entry& entry)
{
    entry.lookupEnds.setRemainingTime(kLookupDeadlineMs);
    entry.lookupId = QHostInfo::lookupHost(host, this, [this, host](const QHostInfo& info) {
        auto found = m_entries.find(host);
        // The table may have been cleared or the lookup replaced meanwhile; the id tells a late
        // result apart.
        if (found == m_entries.end() || found->lookupId != info.lookupId())
            return;
        found->lookupId = -1;
        const bool ok = info.error() == QHostInfo::NoError && !info.addresses().isEmpty();
        // A failure keeps the last good answer: the peer's name rarely changes its addresses.
        if (ok)
            found->answer = { State::Known, info.addresses() };
        else if (found->answer.addresses.isEmpty())
            found->answer.state = State::Failed;
        found->fresh.setRemainingTime(ok ? kKeepMs : kKeepFailureMs);
    });
}
