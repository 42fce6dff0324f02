#pragma once
// The version request and the plain-text reading of the service's reply.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <atomic>

class tpubinfo;

// Given in place of a reply when the post fails for any reason.
QString substitute_reply();

// Both requests end within 50 ms of abort being set, also while the host name is being
// resolved, and then count as failed.
inline const std::atomic<bool> kNeverAborted { false };
// 1 when a TCP connection to the host and port of the address can be opened, else 0.
int server_reachable(const QString& address, const std::atomic<bool>& abort = kNeverAborted);
// What a post gave: the reply body, or why there is none.
struct PostOutcome {
    QString reply;
    QString failure; // empty when the service answered; else the reason, as the run log gives it
};
PostOutcome post_form_outcome(const QString& address, const QString& request, QChar separator,
    const std::atomic<bool>& abort = kNeverAborted);
// Posts the request's fields as a form; the reply body, or substitute_reply() on any failure.
QString post_form(const QString& address, const QString& request, QChar separator,
    const std::atomic<bool>& abort = kNeverAborted);
// A reply that can be read: one compact object that holds the member CODE. Anything else (an
// error page, a cut reply) is a failed check, never "nothing new".
bool readable_reply(const QString& reply);
// The loose field cutting of the post: blanks and control characters end a field too, blanks
// around separators are dropped, a field that starts with a double quote runs to the next one.
QStringList cut_form_fields(const QString& text, QChar separator);
// name=value pairs joined by "&", form-encoded.
QByteArray form_body(const QStringList& fields);
// Text search for a member of the compact reply, not a JSON parser.
QString json_value(const QString& reply, const QString& name);
// "RJDM=..|KHD_BB=..|KHSH=..|SWJG=..|SKPBH=.." from the settings and the update parameter.
QString version_request(const tpubinfo& info, const QString& updateParam);

// Longest reply taken; a longer one counts as a failed post.
constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

// Time limits of the reachability test and the post.
struct VersionCheckTimeouts {
    int reachMs = 5000;
    int connectMs = 10000;
    int readMs = 30000; // longest pause without data
    int totalMs = 60000; // the whole post, however steadily the reply trickles in
};
VersionCheckTimeouts version_check_timeouts();
struct DownloadLimits;
// A signature fetched beside the check or the installer: the version request's time limits and a
// signature's size.
DownloadLimits signature_fetch_limits();
void set_version_check_timeouts(const VersionCheckTimeouts& timeouts);
