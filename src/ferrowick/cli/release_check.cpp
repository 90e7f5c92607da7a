/*
 * Answers whether a newer release exists. query_channel fetches the stable channel's messages. A
 * missing or empty list, or a null or empty first message, yields the no-response text, and a
 * malformed first message throws ReleaseServiceError. Otherwise the first message's "content" is
 * parsed as a version and compared.
 */
#include "ferrowick/cli/release_check.h"

#include <QJsonObject>
#include <QJsonValue>
#include <stdexcept>
#include <utility>

namespace ferrowick::cli {

using platform::version::Version;

std::string_view channel_value(MessageChannels channel) {
    switch (channel) {
        case MessageChannels::StableReleaseVersion:
            return "ferrowick_stable";
    }
    // Reached only for a value outside the enumeration's single member.
    throw std::invalid_argument("not a release-message channel");
}

ReleaseChecker::ReleaseChecker() : ReleaseChecker(deployed_release_service()) {}

ReleaseChecker::ReleaseChecker(ReleaseService service)
    : _service_url(std::move(service.url)), ACCESS_TOKEN(std::move(service.token)) {}

std::string ReleaseChecker::new_version_msg(const Version& check_version) const {
    const auto resp = query_channel({_service_url, ACCESS_TOKEN},
                                    channel_value(MessageChannels::StableReleaseVersion))
                          .messages;
    // No messages means the service gave no usable reply, for example after a failed connection or
    // a status other than 200.
    if (!resp || resp->isEmpty()) return std::string(NO_RESPONSE_MSG);
    const QJsonValue first = resp->first();
    if (first.isNull() || (first.isObject() && first.toObject().isEmpty())) {
        return std::string(NO_RESPONSE_MSG);
    }
    if (!first.isObject()) {
        throw ReleaseServiceError("The newest release message is not a map");
    }
    const QJsonValue content = first.toObject().value(QStringLiteral("content"));
    if (content.isUndefined()) {
        throw ReleaseServiceError("The newest release message has no \"content\" entry");
    }
    if (!content.isString()) {
        throw ReleaseServiceError("The \"content\" of the newest release message is not a text");
    }
    const Version curr_version = Version::parse(content.toString().toStdString());
    // Only a strictly greater version counts as new; an equal version is up to date.
    return std::string(curr_version > check_version ? NEW_VERSION_MSG : UP_TO_DATE_MSG);
}

}  // namespace ferrowick::cli
