#pragma once
// Hexadecimal digits in either case, as the GUID, ByteString, JSON escape, percent and digest readers take them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qm {

// The value of one hex digit, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte spelled by the first two characters, or nullopt.
constexpr std::optional<std::uint8_t> next_hex_byte(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    const int high = hex_digit_value(text[0]);
    const int low = hex_digit_value(text[1]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(high << 4 | low);
}

}  // namespace qm
