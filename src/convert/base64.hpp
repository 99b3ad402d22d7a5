#pragma once
// Base64 in the standard alphabet (A-Z, a-z, 0-9, '+', '/') with '=' padding.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::convert {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict reading: the length is a multiple of four, '=' only as the last one or two characters, the unused
// bits of the last character are zero, nothing else (no white space). nullopt when the text breaks a rule.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace qm::convert
