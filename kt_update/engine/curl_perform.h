#pragma once
// Running one libcurl transfer so that a stop or a time-out ends it at once, also while the
// host name is still being resolved.
#include <atomic>
#include <curl/curl.h>

void init_curl_once();

// No signals, and an ending transfer does not wait for a name lookup still under way: the
// resolver's thread is left to finish on its own.
void set_prompt_end(CURL* curl);

// Performs the prepared handle until it ends or abort is set; the flag is looked at every
// 50 ms whatever the transfer is doing. CURLE_ABORTED_BY_CALLBACK when aborted.
CURLcode perform_until_aborted(CURL* curl, const std::atomic<bool>& abort);
