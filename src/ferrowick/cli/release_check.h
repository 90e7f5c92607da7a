#pragma once
// The release check behind `check-new`: the newest announcement on the program's release
// channel, compared with the program's own version.

#include <string>
#include <string_view>

#include "ferrowick/cli/release_service.h"
#include "platform/version.h"

namespace ferrowick::cli {

// Release-message channels.
enum class MessageChannels { StableReleaseVersion };

// The channel's name at the release service ("ferrowick_stable").
std::string_view channel_value(MessageChannels channel);

// The answer when the service has no usable answer.
inline constexpr std::string_view NO_RESPONSE_MSG =
    "Could not determine if a new version is available.";
// The answer when the published version is greater than the program's.
inline constexpr std::string_view NEW_VERSION_MSG = "There is a new version available.";
// The answer when the published version is equal to or lower than the program's.
inline constexpr std::string_view UP_TO_DATE_MSG = "Application is currently up-to-date.";

class ReleaseChecker {
public:
    // Asks the deployment's release service.
    ReleaseChecker();
    // Asks `service` instead (a fake one in tests).
    explicit ReleaseChecker(ReleaseService service);

    // One of the three answers for a program of version `check_version`. Only the channel's
    // first message counts. A first message that is no map, has no "content" text, or whose
    // content is no version throws, as does an answer that cannot be read.
    std::string new_version_msg(const platform::version::Version& check_version) const;

private:
    std::string _service_url;
    // Sent to the service with each query and nowhere else.
    std::string ACCESS_TOKEN;
};

}  // namespace ferrowick::cli
