#pragma once
// One HTTP form POST through libcurl, with the outcome sorted into what the caller reports.
#include "maker/Postlet/proxy_settings.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct FormPostResult {
    enum Outcome { Replied, Unreachable, Broken, TooLong };
    Outcome outcome = Unreachable;
    long httpStatus = 0;
    std::string body;
};

struct FormPostOptions {
    long connectTimeoutMs = 10000;
    long readTimeoutS = 30;
    // The whole request, however slowly the reply trickles in.
    long deadlineS = 60;
    // A longer reply is dropped unread.
    size_t maxReplyBytes = 1 << 20;
    ProxySettings proxy;
};

// Fields are name and UTF-8 value.
FormPostResult form_post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                         const FormPostOptions& options);
