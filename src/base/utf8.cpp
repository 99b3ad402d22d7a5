/*
 * Encodes one code point as UTF-8 by its size: below 0x80 one byte, below 0x800 two, below 0x10000
 * three, otherwise four, each byte after the first carrying six bits behind a 10 prefix.
 */
#include "base/utf8.hpp"

namespace qm {

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        // For U+00E9 the lead byte is 0xC0 | (0xE9 >> 6) = 0xC3 and the next is 0x80 | 0x29 =
        // 0xA9.
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace qm
