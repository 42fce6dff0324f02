/*
 * Turns a request with GBK arguments into a UTF-8 form post and its outcome into a single text for
 * the caller. Both entry points run the same code and differ only in name. Time limits and proxy
 * settings are read again on every call, so a change applies to the next request.
 */
#include "maker/Postlet/postlet.h"

#include "common/gbk.h"
#include "common/program_folder.h"
#include "maker/Postlet/form_post.h"
#include "maker/Postlet/proxy_settings.h"

#include <QByteArray>
#include <QDir>

#include <string>

namespace {

// Text that is not a number, zero and negative values all give the default, so a time limit cannot
// be switched off with 0.
long environment_number(const char* name, long def)
{
    const QByteArray text = qgetenv(name);
    bool ok = false;
    const long value = text.toLong(&ok);
    return ok && value > 0 ? value : def;
}

std::string utf8(const char* gbk) { return gbk ? from_gbk(QByteArray(gbk)).toStdString() : std::string(); }

const char* post(const char* url, const char* nsrsbh, const char* skpbh, const char* ext1, const char* ext2,
                 const char* code)
{
    // Owns the text behind the returned pointer. One string per thread keeps a call on one thread
    // from changing the text another thread is still reading.
    thread_local std::string reply;
    FormPostOptions options;
    options.connectTimeoutMs = environment_number("POSTLET_CONNECT_TIMEOUT_MS", options.connectTimeoutMs);
    options.readTimeoutS = environment_number("POSTLET_READ_TIMEOUT_S", options.readTimeoutS);
    options.deadlineS = environment_number("POSTLET_DEADLINE_S", options.deadlineS);
    options.proxy = read_proxy_settings(QDir(program_folder()).filePath(QStringLiteral("iniSys.ini")));

    const FormPostResult result = form_post(utf8(url),
                                            {{"nsrsbh", utf8(nsrsbh)},
                                             {"skpbh", utf8(skpbh)},
                                             {"ext1", utf8(ext1)},
                                             {"ext2", utf8(ext2)},
                                             {"code", utf8(code)}},
                                            options);
    switch (result.outcome) {
    case FormPostResult::Unreachable:
    case FormPostResult::TooLong:
        reply = "12";
        break;
    case FormPostResult::Broken:
        reply = "14";
        break;
    case FormPostResult::Replied:
        // An HTTP error (a refusing proxy, a failing service) is no reply of the service's own.
        reply = result.httpStatus / 100 == 2 ? result.body : "12";
        break;
    }
    return reply.c_str();
}

} // namespace

extern "C" const char* DownInfo(const char* url, const char* nsrsbh, const char* skpbh, const char* ext1,
                                const char* ext2, const char* code)
{
    return post(url, nsrsbh, skpbh, ext1, ext2, code);
}

extern "C" const char* UnBinging(const char* url, const char* nsrsbh, const char* skpbh, const char* ext1,
                                 const char* ext2, const char* code)
{
    return post(url, nsrsbh, skpbh, ext1, ext2, code);
}
