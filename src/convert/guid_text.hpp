#pragma once
// GUID texts: the written form and the reader for texts from the page.

#include "convert/result.hpp"
#include "opcua/builtin_types.hpp"

#include <string>
#include <string_view>

namespace qm::convert {

// 36 characters: lower-case hex digits in groups of 8-4-4-4-12 joined by '-'.
std::string guid_text(const opcua::Guid& guid);

// Accepts, untrimmed and with hex digits of either case: 32 digits; the hyphenated 8-4-4-4-12 form; the
// hyphenated form in braces; the hyphenated form behind "urn:uuid:". Fails with a detail text:
// "invalid character: found `{}` at {}", "invalid group count: expected 5, found {}",
// "invalid group length in group {}: expected {}, found {}" or "invalid length: found {}".
Result<opcua::Guid> parse_guid(std::string_view text);

}  // namespace qm::convert
