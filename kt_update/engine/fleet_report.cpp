/*
 * Turns the outcome of a run into a form body and posts it in the background, ignoring the answer.
 * ReportSender builds address and body on the calling thread, then starts a thread that works on
 * its own copies. The threads are kept until the destructor joins them.
 */
#include "kt_update/engine/fleet_report.h"

#include "kt_update/engine/ca_bundle.h"
#include "kt_update/engine/curl_perform.h"

#include <QUrl>
#include <curl/curl.h>
#include <memory>

namespace {

constexpr qsizetype kMaxValueChars = 64;

size_t discard_body(char*, size_t size, size_t count, void*)
{
    // Claiming all bytes lets the transfer go on; a smaller number would make libcurl abort it.
    return size * count;
}

void post_report(const QByteArray& url, const QByteArray& body)
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set_prompt_end(h);
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // as the version check
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl does not copy these bytes, so body has to outlive the perform call below.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(kReportDeadlineMs));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard_body);
    apply_ca_bundle(h);
    curl_easy_perform(h); // whatever the answer: nothing is retried
}

} // namespace

QString refusal_class(FailedCheck check)
{
    switch (check) {
    case FailedCheck::Signature:
        return QStringLiteral("signature");
    case FailedCheck::Key:
        return QStringLiteral("key");
    case FailedCheck::Program:
        return QStringLiteral("program");
    case FailedCheck::Version:
        return QStringLiteral("version");
    case FailedCheck::FileName:
        return QStringLiteral("file");
    case FailedCheck::Size:
        return QStringLiteral("size");
    }
    return {};
}

QByteArray report_form(const RunReport& report)
{
    const auto pair = [](const char* name, const QString& value) {
        // Cutting before encoding never splits an escape, so the encoded value can be longer than
        // 64: one Chinese character takes nine bytes.
        return QByteArray(name) + '=' + QUrl::toPercentEncoding(value.left(kMaxValueChars));
    };
    // All six names are sent even when a value is empty; a bucket of -1 gives "bucket=" with
    // nothing after it.
    return pair("soft", report.soft) + '&' + pair("from", report.from) + '&' + pair("to", report.to) + '&'
        + pair("result", report.result) + '&' + pair("reason", report.reason) + '&'
        + pair("bucket", report.bucket < 0 ? QString() : QString::number(report.bucket));
}

QByteArray report_address(const QString& checkAddress)
{
    QUrl url(checkAddress.trimmed());
    url.setQuery(QString());
    url.setFragment(QString());
    QString path = url.path();
    // Trailing slashes go first so that none is doubled: "/check/" gives "/check/report", and "/"
    // gives "/report".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/report"));
    return url.toEncoded();
}

ReportSender::~ReportSender()
{
    // Destroying a thread that is still joinable would terminate the program.
    for (std::thread& post : posts_)
        post.join();
}

void ReportSender::send(const QString& checkAddress, const RunReport& report)
{
    // Global set-up is finished before the thread starts, so the worker's curl_easy_init does not
    // have to do it implicitly.
    init_curl_once();
    // The thread stores both byte arrays itself, so the caller's report may go away once this
    // returns.
    posts_.emplace_back(post_report, report_address(checkAddress), report_form(report));
}
