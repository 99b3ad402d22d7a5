#pragma once
// The name of a NodeClass value: "Object" … "View" for the eight single bits, "Unspecified" for anything else.
#include <cstdint>
#include <string>

namespace qm::commands {
std::string node_class_name(std::uint32_t value);
}
