/*
 * Turns OPC UA strings, byte strings, qualified names and extension objects into the texts the
 * page shows. Strings go through utf8_lossy, so server texts are always valid UTF-8; byte strings
 * become base64 or a capped hex preview, and that preview is also what extension_object_text shows
 * for a raw body.
 */
#include "convert/value_text.hpp"

#include "convert/base64.hpp"
#include "convert/data_type_name.hpp"
#include "convert/utf8.hpp"
#include "opcua/structure.hpp"

namespace qm::convert {
namespace {
constexpr std::size_t kPreviewByteLimit = 128;
}

std::string string_text(const opcua::String& value) { return value ? utf8_lossy(*value) : "[null]"; }

std::string byte_string_text(const opcua::ByteString& value) { return value ? base64_encode(*value) : std::string(); }

std::string byte_string_hex_preview(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Only the first 128 bytes are printed, but the count at the end is always the full size.
    const std::size_t shown = std::min(bytes.size(), kPreviewByteLimit);
    std::string out;
    out.reserve(shown * 3 + 32);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i != 0) out += ' ';
        // High nibble first, then low: 0xAF gives "af".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    // With 200 bytes, 128 pairs are printed, then " … (200 bytes)".
    if (bytes.size() > kPreviewByteLimit) out += " \u2026";
    // No bytes leaves out empty, so the result is " (0 bytes)".
    return out + " (" + std::to_string(bytes.size()) + " bytes)";
}

std::string qualified_name_text(const opcua::QualifiedName& name) {
    if (name.namespace_index == 0) return string_text(name.name);
    return std::to_string(name.namespace_index) + ":" + string_text(name.name);
}

std::string extension_object_text(const opcua::ExtensionObject& value) {
    // A raw body is tested first; a raw body with null bytes gives an empty span, so the preview
    // is " (0 bytes)".
    if (const auto* raw = value.raw()) {
        const std::span<const std::uint8_t> bytes =
            raw->bytes ? std::span<const std::uint8_t>(*raw->bytes) : std::span<const std::uint8_t>();
        return "<" + data_type_name(raw->encoding_id) + "> " + byte_string_hex_preview(bytes);
    }
    if (const opcua::StructureValue* decoded = value.decoded()) {
        // The decoded structure's data type id is placed in namespace 0 before its name is looked
        // up.
        return "<" + data_type_name(opcua::NodeId(0, decoded->info().data_type_id)) + ">";
    }
    return "<extension object>";  // no body (an empty decoded handle counts as none)
}

}  // namespace qm::convert
