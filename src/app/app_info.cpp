#include "app/app_info.hpp"

namespace qm::app {

Json app_info(const shell::ShellContext& context) {
    Json info = Json::object();
    info["name"] = context.package.name;
    info["version"] = context.package.version.text();
    info["identifier"] = context.config.identifier;
    info["commit"] = build_commit();
    return info;
}

}  // namespace qm::app
