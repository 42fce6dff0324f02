#pragma once
// Postlet: requests to the registration service.
//
// Both entry points take six NUL-terminated GBK texts: the full request address and five values,
// which are sent as UTF-8 form fields of an HTTP POST (application/x-www-form-urlencoded):
//   nsrsbh, skpbh, ext1, ext2, code
// They return the reply body as NUL-terminated UTF-8 text. The text belongs to the library and
// stays valid until the next call on the same thread. Failures are reported inside the text:
//   "12"  the service cannot be reached (name, connection or proxy failure), answers with an
//         HTTP status other than 2xx (a proxy refusing the credentials, a service error), or
//         sends a reply longer than 1 MiB
//   "14"  time-out or broken transfer
// Redirects are not followed. The Proxy section of iniSys.ini in the program folder is applied
// (UseProxy, ProxyIP, ProxyPort, ProxyUser, ProxyPwd, ProxyDLFS: 0 http, 1 socks4, 2 socks5).
// Time-outs: connect 10 s, no data for 30 s, the whole request 60 s; the environment variables
// POSTLET_CONNECT_TIMEOUT_MS, POSTLET_READ_TIMEOUT_S and POSTLET_DEADLINE_S change them.

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define POSTLET_API __declspec(dllexport)
#else
#define POSTLET_API __attribute__((visibility("default")))
#endif

POSTLET_API const char* DownInfo(const char* url, const char* nsrsbh, const char* skpbh, const char* ext1,
                                 const char* ext2, const char* code);
POSTLET_API const char* UnBinging(const char* url, const char* nsrsbh, const char* skpbh, const char* ext1,
                                  const char* ext2, const char* code);

#ifdef __cplusplus
}
#endif
