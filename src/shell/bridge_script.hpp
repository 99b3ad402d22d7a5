#pragma once
// The script injected at document start into the page's top frame: window.__QM_IPC__ and the drag regions.
#include <string_view>

namespace qm::shell {
std::string_view bridge_script();
}
