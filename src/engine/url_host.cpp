#include "engine/url_host.h"

#include <curl/curl.h>

#include <memory>

namespace orvalis {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The address split into its parts; null when it has no scheme or cannot be split. Any scheme is
// accepted, as long as there is one; no scheme is guessed. A blank in the path still leaves the
// server name readable.
UrlHandle Split(const std::string& address) {
    UrlHandle url(curl_url(), &curl_url_cleanup);
    if (!url) {
        return url;
    }
    if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK) {
        url.reset();
    }
    return url;
}

std::string Part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string result(text);
    curl_free(text);
    return result;
}

}  // namespace

std::string HostOfAddress(const std::string& address) {
    const UrlHandle url = Split(address);
    return url ? Part(url.get(), CURLUPART_HOST, CURLU_URLDECODE) : std::string();
}

std::string RootOfAddress(const std::string& address) {
    const UrlHandle url = Split(address);
    if (!url || Part(url.get(), CURLUPART_HOST).empty()) {
        return {};
    }
    const std::string scheme = Part(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        return HostOfAddress(address);
    }
    // Only the way to the server stays: no login, path, query or fragment.
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS,
                                 CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
        curl_url_set(url.get(), part, nullptr, 0);
    }
    curl_url_set(url.get(), CURLUPART_PATH, "/", 0);
    return Part(url.get(), CURLUPART_URL);
}

}  // namespace orvalis
