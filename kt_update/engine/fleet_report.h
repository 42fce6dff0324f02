#pragma once
// The outcome of an update run, posted to the publisher once: no machine id, tax number or user,
// only what a fleet view needs.
#include "kt_update/engine/release_check.h"

#include <QByteArray>
#include <QString>
#include <thread>
#include <vector>

struct RunReport {
    QString soft;
    QString from; // the installed version
    QString to; // the version on offer
    QString result; // "installed", "failed", "refused" or "deferred"
    QString reason; // the class of the failure or refusal, empty when installed
    int bucket = -1; // the machine's rollout bucket for this release; -1 when none was reckoned
};

// The report's reason for a refused signature check: "signature", "key", "program", ...
QString refusal_class(FailedCheck check);
// The form body: soft, from, to, result, reason, bucket; each value cut to 64 characters.
QByteArray report_form(const RunReport& report);
// "<check address>/report" (the check address without a query or fragment).
QByteArray report_address(const QString& checkAddress);

inline constexpr int kReportDeadlineMs = 5000;

// Posts each report on a thread of its own, at most kReportDeadlineMs, never retried and never
// waited for by the window; the destructor waits for a post still under way (within its deadline).
class ReportSender {
public:
    ReportSender() = default;
    ~ReportSender();
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;

    void send(const QString& checkAddress, const RunReport& report);

private:
    std::vector<std::thread> posts_;
};
