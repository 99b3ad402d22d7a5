#pragma once
// The name of the kind a Variant holds: "Empty", the built-in type's name ("Int32", "DataValue" …), or "Array".
#include <string>

#include "opcua/builtin_types.hpp"

namespace qm::commands {
std::string variant_kind_name(const opcua::Variant& value);
}
