#pragma once
// The addresses of the peer's host, looked up off the UI thread and kept for a while, so that
// neither a relay nor a received command waits on a slow name service.
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class PeerLookup : public QObject {
    Q_OBJECT
public:
    static constexpr int kKeepMs = 60000; // an answer is used this long
    static constexpr int kKeepFailureMs = 5000; // a failed lookup is not repeated sooner
    static constexpr int kLookupDeadlineMs = 10000; // a lookup still running then is given up
    static constexpr int kMaxHosts = 16;

    enum class State { Known, Pending, Failed };
    struct Answer {
        State state = State::Pending;
        QList<QHostAddress> addresses;
    };

    using QObject::QObject;
    ~PeerLookup() override;

    // An address is known at once; a name from the last answer, while a lookup for it runs in the
    // background when there is none or it is too old.
    Answer addresses(const QString& host);

private:
    struct Entry {
        Answer answer;
        QDeadlineTimer fresh; // the answer is used until then
        int lookupId = -1; // a lookup running, or -1
        QDeadlineTimer lookupEnds; // its deadline
    };
    void startLookup(const QString& host, Entry& entry);

    QHash<QString, Entry> m_entries;
};
