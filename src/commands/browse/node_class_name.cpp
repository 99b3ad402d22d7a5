/*
 * Names a NodeClass value by the position of its single set bit: 0x01 is "Object", 0x04 has
 * countr_zero 2 and is "Method", and 0x80 is "View".
 */
#include "commands/browse/node_class_name.hpp"

#include <array>
#include <bit>

namespace qm::commands {

std::string node_class_name(std::uint32_t value) {
    static constexpr std::array<const char*, 8> kNames{"Object",       "Variable",      "Method",   "ObjectType",
                                                       "VariableType", "ReferenceType", "DataType", "View"};
    // Zero, anything above 0x80 and values with more than one bit set, such as 0x03, are all
    // "Unspecified".
    if (value == 0 || value > 0x80 || !std::has_single_bit(value)) return "Unspecified";
    return kNames[static_cast<std::size_t>(std::countr_zero(value))];
}

}  // namespace qm::commands
