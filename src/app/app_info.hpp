#pragma once
// get_app_info: the product name, version, identifier and the revision the build was made from.
#include "base/json.hpp"
#include "shell/shell_context.hpp"

namespace qm::app {

// The seven-character revision, fixed when the program is built.
const char* build_commit();

Json app_info(const shell::ShellContext& context);

}  // namespace qm::app
