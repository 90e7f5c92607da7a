// The program as the end-to-end tests run it against their fake release service: in place of
// the build's fixed release service, the one that the test names in the environment
// (FERROWICK_TEST_RELEASE_URL, FERROWICK_TEST_RELEASE_TOKEN), so that the fake can take any free
// port. Without them the program has no release service, as a build without one.

#include <cstdlib>

#include "ferrowick/cli/release_service.h"

namespace ferrowick::cli {

ReleaseService deployed_release_service() {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    };
    return {variable("FERROWICK_TEST_RELEASE_URL"), variable("FERROWICK_TEST_RELEASE_TOKEN")};
}

}  // namespace ferrowick::cli
