// The program's own release service: the values its builder gave CMake.

#include <ferrowick/release_deployment.h>

#include "ferrowick/cli/release_service.h"

namespace ferrowick::cli {

ReleaseService deployed_release_service() {
    return {deployment::RELEASE_SERVICE_URL, deployment::RELEASE_TOKEN};
}

}  // namespace ferrowick::cli
