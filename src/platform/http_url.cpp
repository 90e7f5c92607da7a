#include <curl/curl.h>

#include <memory>

#include "platform/http_client.h"

namespace platform::http {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Gives nothing when the part is absent. Otherwise the text is copied into a std::string before
// curl's buffer is freed.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return std::nullopt;
    const std::unique_ptr<char, TextDeleter> owned(raw);
    return std::string(raw);
}

}  // namespace

// The same parser as the transfer's, so that a check made here holds for the request too.
std::optional<UrlParts> url_parts(const std::string& url) {
    // A NUL would end c_str() early, so the parser would read a different address than the string
    // holds.
    if (url.find('\0') != std::string::npos) return std::nullopt;
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part(parsed.get(), CURLUPART_SCHEME);
    auto host = part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    return UrlParts{std::move(*scheme), std::move(*host)};
}

std::optional<std::string> origin_of(const std::string& reference, const std::string& base) {
    if (reference.find('\0') != std::string::npos || base.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    // Setting a reference on a handle that holds the base resolves it as a redirect would.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto scheme = part(parsed.get(), CURLUPART_SCHEME);
    const auto host = part(parsed.get(), CURLUPART_HOST);
    const auto port = part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return *scheme + "://" + *host + ":" + *port;
}

}  // namespace platform::http
