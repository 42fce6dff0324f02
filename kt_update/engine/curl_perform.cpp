/*
 * Drives a prepared easy handle through a private multi handle, so that an abort flag can end it
 * between short steps.
 */
#include "kt_update/engine/curl_perform.h"

void init_curl_once()
{
    // A static initialiser runs once, even when several threads arrive together.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)rc;
}

void set_prompt_end(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
}

CURLcode perform_until_aborted(CURL* curl, const std::atomic<bool>& abort)
{
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    // This result stands when the loop ends through abort, also when the flag was set before the
    // first step.
    CURLcode rc = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (!abort.load()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            const CURLMsg* message = curl_multi_info_read(multi, &left);
            // The result is copied out before the handle is removed, since removal discards its
            // message.
            rc = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return rc;
}
