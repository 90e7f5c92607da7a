#include "ferrowick/cli/release_service.h"

#include <fmt/format.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/http_client.h"
#include "platform/type_name.h"

namespace ferrowick::cli {
namespace {

namespace http = platform::http;

// An answer longer than this is no list of release announcements.
constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{1} << 20;
// The whole query may take this long: a service that trickles its answer must not hold the run,
// and the idle time-out alone never ends a transfer that keeps moving.
constexpr std::chrono::seconds QUERY_DEADLINE{10};

// A dotted-quad IPv4 address in 127.0.0.0/8 (the form libcurl writes every IPv4 host in).
bool loopback_ipv4(std::string_view host) {
    int octets = 0;
    unsigned first = 0;
    while (true) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(host.data(), host.data() + host.size(), value);
        if (error != std::errc{} || end == host.data() || value > 255) return false;
        if (octets == 0) first = value;
        ++octets;
        host.remove_prefix(static_cast<std::size_t>(end - host.data()));
        if (host.empty()) break;
        if (host.front() != '.') return false;
        host.remove_prefix(1);
    }
    return octets == 4 && first == 127;
}

std::string messages_url(std::string_view base, std::string_view channel) {
    if (base.ends_with('/')) base.remove_suffix(1);
    return fmt::format("{}/channels/{}/messages", base, channel);
}

// A credential that a header line can carry as it is; the layer's refusal of any other would
// quote it.
bool sendable(std::string_view token) {
    return !token.empty() &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c <= '~'; });
}

}  // namespace

bool may_carry_token(const std::string& url) {
    const auto parts = http::url_parts(url);
    if (!parts) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && (parts->host == "[::1]" || loopback_ipv4(parts->host));
}

ReleaseReply query_channel(const ReleaseService& service, std::string_view channel) {
    if (service.url.empty() || !sendable(service.token)) {
        return {std::nullopt, "no service configured"};
    }
    if (!may_carry_token(service.url)) {
        return {std::nullopt, "the address may not carry the credential"};
    }
    // The layer's own errors name the address, so they are replaced here, never passed on.
    std::optional<http::Response> response;
    try {
        response = http::get(
            messages_url(service.url, channel), {{"Authorization", "Bearer " + service.token}},
            {.total = QUERY_DEADLINE}, {.follow_redirects = false, .max_body = MAX_ANSWER_BYTES});
    } catch (const http::ConnectError&) {
        return {std::nullopt, "no connection"};
    } catch (const http::ConnectTimeout&) {
        return {std::nullopt, "connect time-out"};
    } catch (const http::ConnectionClosed&) {
        return {std::nullopt, "connection closed before an answer"};
    } catch (const http::ReadTimeout&) {
        return {std::nullopt, "read time-out"};
    } catch (const http::BodyTimeout&) {
        return {std::nullopt, "read time-out"};
    } catch (const http::TotalTimeout&) {
        return {std::nullopt, "no whole answer in time"};
    } catch (const http::BodyTooLarge&) {
        throw ReleaseServiceError(
            fmt::format("The release service's answer is longer than {} bytes", MAX_ANSWER_BYTES));
    } catch (const http::HttpError& error) {
        throw ReleaseServiceError(fmt::format("The release service's answer could not be read ({})",
                                              platform::exception_type_name(error)));
    }
    if (response->status() != 200) {
        return {std::nullopt, fmt::format("status {}", response->status())};
    }
    const auto& body = response->content();
    QJsonParseError parse_error{};
    const auto document = QJsonDocument::fromJson(
        QByteArray(body.data(), static_cast<qsizetype>(body.size())), &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        throw ReleaseServiceError(
            fmt::format("The release service's answer is not JSON: {} at offset {}",
                        parse_error.errorString().toStdString(), parse_error.offset));
    }
    if (!document.isArray()) {
        throw ReleaseServiceError("The release service's answer is not a list of messages");
    }
    return {document.array(), {}};
}

}  // namespace ferrowick::cli
