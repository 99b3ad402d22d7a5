/*
 * Measures a built-in value by decoding it into a throwaway value, using the stack's reader
 * positioned at the given offset, and reporting how far the reader advanced. Only the reader's
 * offset and its ok flag are used; the decoded value is discarded.
 */
#include "commands/decode/builtin_wire_size.hpp"

#include "opcua/codec.hpp"

namespace qm::commands {
namespace {

template <class T>
void pass_over(opcua::BinaryReader& reader) {
    T value{};
    opcua::decode(reader, value);
}

}  // namespace

std::optional<std::uint64_t> builtin_wire_size(BodyBytes body, std::uint64_t position, std::uint32_t type_id) {
    // Checked first so subspan never gets an offset past the end; a position at the exact end has
    // no value, rather than a zero-sized one.
    if (position >= body.size()) return std::nullopt;
    // Default limits, built once and shared by every call.
    static const opcua::DecodeLimits kLimits;
    opcua::BinaryReader reader(body.subspan(position), kLimits);
    switch (type_id) {
        case 1: pass_over<opcua::Boolean>(reader); break;
        case 2: pass_over<opcua::SByte>(reader); break;
        case 3: pass_over<opcua::Byte>(reader); break;
        case 4: pass_over<opcua::Int16>(reader); break;
        case 5: pass_over<opcua::UInt16>(reader); break;
        case 6: pass_over<opcua::Int32>(reader); break;
        case 7: pass_over<opcua::UInt32>(reader); break;
        case 8: pass_over<opcua::Int64>(reader); break;
        case 9: pass_over<opcua::UInt64>(reader); break;
        case 10: pass_over<opcua::Float>(reader); break;
        case 11: pass_over<opcua::Double>(reader); break;
        case 12: pass_over<opcua::String>(reader); break;
        case 13: pass_over<opcua::DateTime>(reader); break;
        case 14: pass_over<opcua::Guid>(reader); break;
        case 15: pass_over<opcua::ByteString>(reader); break;
        case 16: pass_over<opcua::XmlElement>(reader); break;
        case 17: pass_over<opcua::NodeId>(reader); break;
        case 18: pass_over<opcua::ExpandedNodeId>(reader); break;
        case 19: pass_over<opcua::StatusCode>(reader); break;
        case 20: pass_over<opcua::QualifiedName>(reader); break;
        case 21: pass_over<opcua::LocalizedText>(reader); break;
        case 22: pass_over<opcua::ExtensionObject>(reader); break;
        case 23: pass_over<opcua::DataValue>(reader); break;
        case 24: pass_over<opcua::Variant>(reader); break;
        case 25: pass_over<opcua::DiagnosticInfo>(reader); break;
        default: return std::nullopt;
    }
    // A failed decode is seen through the reader's state. The offset is relative to the subspan,
    // so it is the byte count from position. For example, a String of 3 bytes gives a 4-byte
    // length prefix plus 3, so 7.
    if (!reader.ok()) return std::nullopt;
    return reader.offset();
}

}  // namespace qm::commands
