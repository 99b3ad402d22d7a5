#include "commands/decode/variant_kind_name.hpp"

#include <array>

namespace qm::commands {

std::string variant_kind_name(const opcua::Variant& value) {
    // In the order of the scalar alternatives of Variant::Value; every later alternative is an array.
    static constexpr std::array<const char*, 25> kScalarNames{
        "Empty",         "Boolean",       "SByte",           "Byte",           "Int16",
        "UInt16",        "Int32",         "UInt32",          "Int64",          "UInt64",
        "Float",         "Double",        "String",          "DateTime",       "Guid",
        "ByteString",    "XmlElement",    "NodeId",          "ExpandedNodeId", "StatusCode",
        "QualifiedName", "LocalizedText", "ExtensionObject", "DataValue",      "DiagnosticInfo"};
    if (value.is_array()) return "Array";
    return kScalarNames.at(value.value.index());
}

}  // namespace qm::commands
