#pragma once
// UTF-8 helpers for texts that come from a server or the page: lossy repair and code point reading.

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace qm::convert {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The text with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed subpart), so that
// server texts can always be written as JSON.
std::string utf8_lossy(std::string_view text);

// Whether the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// One decoded character with the byte offset and length it had in the text.
struct CodePoint {
    char32_t value;
    std::size_t offset;
    std::size_t length;
};

// The characters of the text; ill-formed bytes come out as U+FFFD.
std::vector<CodePoint> decode_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

}  // namespace qm::convert
