/*
 * Decodes UTF-8 one character at a time in decode_one, which checks the lead byte, the narrowed
 * range of the second byte and the continuation bytes, and gives U+FFFD with the length of the
 * maximal ill-formed subpart when a check fails. decode_utf8, is_valid_utf8 and utf8_lossy all
 * walk the text by adding each decoded length to the offset, and that length is at least one, so
 * every walk moves forward and ends. is_unicode_white_space stands apart as a plain table of code
 * points.
 */
#include "convert/utf8.hpp"

namespace qm::convert {
namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

struct Decoded {
    CodePoint code_point;
    bool well_formed;
};

// Decodes the character at `at`. On an ill-formed sequence, gives U+FFFD and the length of its maximal
// ill-formed subpart (at least one byte).
Decoded decode_one(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // A byte below 0x80 is a whole character of length 1, with no check of what follows.
    if (lead < 0x80) return {{lead, at, 1}, true};

    std::size_t continuation_count = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t value = 0;
    // C0 and C1 are left out because they could only give overlong forms of values below 0x80.
    if (in_range(lead, 0xC2, 0xDF)) {
        continuation_count = 1;
        value = lead & 0x1F;
    } else if (in_range(lead, 0xE0, 0xEF)) {
        continuation_count = 2;
        value = lead & 0x0F;
        // E0 with a second byte below A0 would be an overlong form, and ED with a second byte
        // above 9F would encode a surrogate (U+D800 to U+DFFF), so the second-byte range is
        // narrowed for these leads.
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (in_range(lead, 0xF0, 0xF4)) {
        continuation_count = 3;
        value = lead & 0x07;
        // F0 needs a second byte of at least 90 to avoid overlong forms, and F4 allows at most 8F
        // so the value stays at or below U+10FFFF.
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        // Stray continuation bytes (80 to BF), C0, C1 and F5 to FF are each replaced alone, one
        // byte at a time.
        return {{kReplacementCharacter, at, 1}, false};
    }

    std::size_t length = 1;
    for (std::size_t k = 0; k < continuation_count; ++k) {
        const std::size_t i = at + length;
        const unsigned char low = k == 0 ? second_low : 0x80;
        const unsigned char high = k == 0 ? second_high : 0xBF;
        // The length counts only the lead and the continuation bytes accepted so far, so the
        // offending byte starts the next decode: E2 82 41 gives one U+FFFD for E2 82, then 'A'.
        if (i >= text.size() || !in_range(byte(i), low, high)) return {{kReplacementCharacter, at, length}, false};
        // Six payload bits are added per continuation byte: E2 82 AC gives 0x2, then 0x82, then
        // 0x20AC.
        value = (value << 6) | (byte(i) & 0x3F);
        ++length;
    }
    return {{value, at, length}, true};
}

}  // namespace

std::vector<CodePoint> decode_utf8(std::string_view text) {
    std::vector<CodePoint> out;
    // Each character takes at least one byte, so the text size bounds the count.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const CodePoint c = decode_one(text, at).code_point;
        out.push_back(c);
        at += c.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode_one(text, at);
        if (!d.well_formed) return false;
        at += d.code_point.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view text) {
    // Well-formed text is copied as it is; the second, rebuilding pass runs only when something
    // needs replacing.
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    // A replaced single byte grows from one byte to the three of U+FFFD, hence the small headroom.
    out.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode_one(text, at);
        if (d.well_formed) {
            out.append(text.substr(at, d.code_point.length));
        } else {
            append_utf8(out, kReplacementCharacter);
        }
        at += d.code_point.length;
    }
    return out;
}

bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        // The default branch also covers the run U+2000 to U+200A.
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace qm::convert
