/*
 * Sets certificate checking on a curl handle.
 */
#include "kt_update/engine/ca_bundle.h"

#include <curl/curl.h>
#include <cstdlib>

void apply_ca_bundle(CURL* curl)
{
    // An empty variable counts as unset.
    if (const char* bundle = std::getenv("KT_UPDATE_CA_BUNDLE"); bundle && *bundle)
        curl_easy_setopt(curl, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}
