/*
 * Chooses the text the page shows for a data type node id. Namespace-0 numeric ids 1 to 30 come
 * from a table. String ids of other namespaces are shown as they are, with one quoted prefix
 * stripped. Anything else falls back to the node id text.
 */
#include "convert/data_type_name.hpp"

#include "convert/node_id_text.hpp"
#include "convert/value_text.hpp"

#include <array>
#include <string_view>

namespace qm::convert {
namespace {

// Names of the namespace-0 data types with identifiers 1 to 30.
constexpr std::array<std::string_view, 30> kBaseDataTypeNames{
    "Boolean",        "SByte",         "Byte",          "Int16",      "UInt16",      "Int32",
    "UInt32",         "Int64",         "UInt64",        "Float",      "Double",      "String",
    "DateTime",       "Guid",          "ByteString",    "XmlElement", "NodeId",      "ExpandedNodeId",
    "StatusCode",     "QualifiedName", "LocalizedText", "Structure",  "DataValue",   "BaseDataType",
    "DiagnosticInfo", "Number",        "Integer",       "UInteger",   "Enumeration", "Image",
};

// Some servers name their types DT_"Name"…; show only Name.
std::string without_quoted_type_prefix(std::string text) {
    constexpr std::string_view kPrefix = "DT_\"";
    // Example: DT_"Motor"Type starts with the prefix, and the closing quote is found at index 9,
    // so only Motor is kept.
    if (!text.starts_with(kPrefix)) return text;
    const std::size_t closing = text.find('"', kPrefix.size());
    if (closing == std::string::npos) return text;
    return text.substr(kPrefix.size(), closing - kPrefix.size());
}

}  // namespace

std::string data_type_name(const opcua::NodeId& data_type) {
    if (data_type.namespace_index == 0) {
        // Id 1 maps to index 0. Id 0, ids above 30 and non-numeric ids of namespace 0 fall through
        // to the node id text.
        if (const auto* id = data_type.numeric(); id && *id >= 1 && *id <= kBaseDataTypeNames.size()) {
            return std::string(kBaseDataTypeNames[*id - 1]);
        }
    } else if (const auto* id = std::get_if<opcua::String>(&data_type.identifier)) {
        return without_quoted_type_prefix(string_text(*id));
    }
    // Reached for namespace 0 outside the table, and for other namespaces whose identifier is not
    // a string.
    return node_id_text(data_type);
}

}  // namespace qm::convert
