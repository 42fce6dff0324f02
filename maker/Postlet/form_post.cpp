/*
 * Builds a form body, posts it with a fresh curl handle and sorts the result into an outcome. The
 * reply flows through append_body into the result's body, with ReplySink carrying the size limit
 * in and the overflow mark out. A completed transfer counts as Replied whatever its HTTP status,
 * so the caller must look at httpStatus itself.
 */
#include "maker/Postlet/form_post.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Refers to the caller's string, which must outlive the transfer.
struct ReplySink {
    std::string& body;
    size_t limit;
    bool overflowed = false;
};

// Called by curl for each piece of the reply. The size is checked before appending, so the body
// never exceeds the limit: with 1,048,000 bytes held and a limit of 1,048,576, a 600-byte piece is
// refused whole.
size_t append_body(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<ReplySink*>(target);
    if (sink->body.size() + size * count > sink->limit) {
        sink->overflowed = true;
        return 0; // curl ends the transfer with a write error
    }
    sink->body.append(data, size * count);
    return size * count;
}

std::string escaped(CURL* curl, const std::string& value)
{
    std::unique_ptr<char, decltype(&curl_free)> text(
        curl_easy_escape(curl, value.data(), static_cast<int>(value.size())), &curl_free);
    return text ? std::string(text.get()) : std::string();
}

// Unknown kinds fall back to an HTTP proxy, as the value is a plain int rather than the enum.
long curl_proxy_type(int kind)
{
    switch (kind) {
    case ProxySettings::Socks4:
        return CURLPROXY_SOCKS4;
    case ProxySettings::Socks5:
        return CURLPROXY_SOCKS5;
    default:
        return CURLPROXY_HTTP;
    }
}

void apply_proxy(CURL* curl, const ProxySettings& proxy, std::string& address, std::string& user,
                 std::string& password)
{
    if (!proxy.use || proxy.host.trimmed().isEmpty()) {
        // An empty proxy also keeps curl from taking one out of the environment.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        return;
    }
    address = proxy.host.trimmed().toStdString();
    curl_easy_setopt(curl, CURLOPT_PROXY, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, proxy.port.trimmed().toLong());
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, curl_proxy_type(proxy.kind));
    if (!proxy.user.isEmpty()) {
        user = proxy.user.toStdString();
        password = proxy.password.toStdString();
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, password.c_str());
    }
}

// Broken covers time-outs and transfers that failed while sending or receiving; everything else,
// such as a failed name lookup, is Unreachable. A connect time-out also arrives as
// CURLE_OPERATION_TIMEDOUT and so is Broken.
FormPostResult::Outcome failure_outcome(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WRITE_ERROR:
        return FormPostResult::Broken;
    default:
        return FormPostResult::Unreachable;
    }
}

} // namespace

FormPostResult form_post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                         const FormPostOptions& options)
{
    static std::once_flag initialised;
    // Global set-up runs once per process, however many threads post at the same time.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    FormPostResult result;
    Easy curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return result;

    std::string form;
    for (const auto& [name, value] : fields) {
        if (!form.empty())
            form += '&';
        // Only the value is escaped, so names must need no escaping: name a with value "1 2"
        // becomes a=1%202.
        form += name + '=' + escaped(curl.get(), value);
    }
    std::string proxyAddress, proxyUser, proxyPassword;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // curl keeps only the pointer, so form must stay alive and unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    // A read time-out: the transfer ends when no byte arrives for that long.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.readTimeoutS);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options.deadlineS);
    ReplySink sink{result.body, options.maxReplyBytes};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    apply_proxy(c, options.proxy, proxyAddress, proxyUser, proxyPassword);

    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        // An overflow comes back from curl as a write error, which failure_outcome would call
        // Broken, so the mark is tested first.
        result.outcome = sink.overflowed ? FormPostResult::TooLong : failure_outcome(code);
        result.body.clear();
        return result;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.httpStatus);
    result.outcome = FormPostResult::Replied;
    return result;
}
