#pragma once
// get_app_info: the product name, version, identifier and the revision the build was made from.
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace qm::app {

// The seven-character revision, fixed when the program is built.
const char* build_commit();

Json app_info(const AppIdentity& identity);

}  // namespace qm::app
