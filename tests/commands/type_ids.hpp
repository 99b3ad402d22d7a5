#pragma once
// The node id of a type in namespace 0, as the structure fixtures name their field types.
#include <cstdint>

#include "opcua/builtin_types.hpp"

namespace qm::commands::testing {

inline opcua::NodeId t(std::uint32_t id) { return opcua::NodeId(0, id); }

}  // namespace qm::commands::testing
