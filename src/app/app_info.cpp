/*
 * Builds the get_app_info object from the identity's name, version, identifier and the build's
 * commit.
 */
#include "app/app_info.hpp"

namespace qm::app {

Json app_info(const AppIdentity& identity) {
    Json info = Json::object();
    info["name"] = identity.name;
    info["version"] = identity.version;
    info["identifier"] = identity.identifier;
    info["commit"] = build_commit();
    return info;
}

}  // namespace qm::app
