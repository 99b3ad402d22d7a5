#pragma once
// Text forms of strings, byte strings, qualified names and extension objects as the page shows them.
// Server texts come out as valid UTF-8 (ill-formed bytes become U+FFFD).

#include "opcua/builtin_types.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace qm::convert {

// The characters of the string; "[null]" for a null string.
std::string string_text(const opcua::String& value);

// Base64 of the bytes (standard alphabet, padded); the empty text for a null byte string.
std::string byte_string_text(const opcua::ByteString& value);

// "0a 0b ff (3 bytes)": the first 128 bytes as lower-case hex pairs joined by blanks, then the count;
// " … (n bytes)" instead of " (n bytes)" when there are more than 128. Zero bytes give " (0 bytes)".
std::string byte_string_hex_preview(std::span<const std::uint8_t> bytes);

// "{ns}:{name}" outside namespace 0, the bare name in namespace 0.
std::string qualified_name_text(const opcua::QualifiedName& name);

// "<extension object>" without a body; "<{type}>" for a decoded body; "<{type}> {hex preview}" for raw bytes,
// {type} being the data_type_name of the data type (or, for raw bytes, the encoding) node id.
std::string extension_object_text(const opcua::ExtensionObject& value);

}  // namespace qm::convert
