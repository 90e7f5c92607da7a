#pragma once
// The client of the release-message service, where the program's releases are announced: one
// query for the messages of a channel, newest first. The address and the access credential
// are deployment settings; neither may appear in a message, a log record or a trace, so no
// error of this client carries either.

#include <QJsonArray>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ferrowick::cli {

// Where the service is and the credential it requires; an empty address means none.
struct ReleaseService {
    std::string url;
    std::string token;
};

// The deployment's release service, fixed when the program is built. Linked in from a target of
// its own, so that the end-to-end tests can put a stand-in in its place.
ReleaseService deployed_release_service();

// The answer to one query.
struct ReleaseReply {
    // The channel's messages in the service's order; absent when the service gave no answer.
    std::optional<QJsonArray> messages;
    // Why there is no answer; the check does not use it.
    std::string error;
};

// An answer that came but cannot be read: too long, broken off, not a JSON list.
class ReleaseServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when the credential may travel to `url`: over https, or over plain http to a loopback
// address written as an IP literal (127.0.0.0/8 or [::1]).
bool may_carry_token(const std::string& url);

// Asks `service` once for the messages of `channel`. No configured service, an address that
// may not carry the credential, no connection, a connection closed or reset before the answer's
// head, a time-out, no whole answer within 10 s or a status other than 200 give a reply without
// messages; an answer that cannot be read (cut short after its head among others) throws
// ReleaseServiceError. The user's interrupt passes through.
ReleaseReply query_channel(const ReleaseService& service, std::string_view channel);

}  // namespace ferrowick::cli
