#pragma once
// One HTTP form POST through libcurl, with the outcome sorted into what the caller reports.
#include "maker/Postlet/proxy_settings.h"

#include <string>
#include <utility>
#include <vector>

struct FormPostResult {
    enum Outcome { Replied, Unreachable, Broken };
    Outcome outcome = Unreachable;
    long httpStatus = 0;
    std::string body;
};

struct FormPostOptions {
    long connectTimeoutMs = 10000;
    long readTimeoutS = 30;
    ProxySettings proxy;
};

// Fields are name and UTF-8 value.
FormPostResult form_post(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                         const FormPostOptions& options);
