/*
 * Writes a GUID as lower-case 8-4-4-4-12 hex and reads it back from several text forms. Reading
 * goes by length. Thirty-two characters are taken as plain digits. Braced and urn-prefixed texts
 * are unwrapped to the 36-character hyphenated form, whose hyphens are checked and removed before
 * the 32 digits become bytes. Only when reading fails does failure_detail scan the text again to
 * name the first problem it finds.
 */
#include "convert/guid_text.hpp"

#include "base/hex.hpp"
#include "convert/utf8.hpp"

#include <array>
#include <optional>

namespace qm::convert {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::array<std::size_t, 5> kGroupLengths{8, 4, 4, 4, 12};

// 32 hex digits, first group first, to a GUID.
std::optional<opcua::Guid> from_digits(std::string_view digits) {
    // Bytes 0 to 3 form data1 with the most significant byte first, bytes 4 to 7 form data2 and
    // data3, and bytes 8 to 15 go to data4 in order. Example: digits starting 00112233 give data1
    // 0x00112233.
    if (digits.size() != 32) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        const auto byte = next_hex_byte(digits.substr(2 * i));
        if (!byte) return std::nullopt;
        bytes[i] = *byte;
    }
    opcua::Guid guid;
    guid.data1 =
        std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
    guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
    return guid;
}

// The 8-4-4-4-12 form without its hyphens, or nullopt.
std::optional<std::string> hyphenated_digits(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Positions 8, 13, 18 and 23, which follow groups of 8, 4, 4 and 4 digits, must be
        // hyphens. No other position may hold one.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place != (text[i] == '-')) return std::nullopt;
        if (!hyphen_place) digits += text[i];
    }
    return digits;
}

std::optional<opcua::Guid> read_any_form(std::string_view text) {
    // A 32-character text is only ever taken as plain digits and is never unwrapped.
    if (text.size() == 32) return from_digits(text);
    std::string_view hyphenated = text;
    // 38 is 36 plus two braces, and 45 is 36 plus the nine-character urn prefix. Other lengths go
    // on unchanged and fail unless they are 36.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        hyphenated = text.substr(1, 36);
    } else if (text.size() == 45 && text.starts_with(kUrnPrefix)) {
        hyphenated = text.substr(kUrnPrefix.size());
    }
    const auto digits = hyphenated_digits(hyphenated);
    return digits ? from_digits(*digits) : std::nullopt;
}

// Why a text is not a GUID in any of the forms.
std::string failure_detail(std::string_view text) {
    // offset turns positions inside a brace or urn wrapper back into byte positions in the whole
    // text.
    std::string_view inner = text;
    std::size_t offset = 0;
    bool wrapped = true;
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        inner = text.substr(1, text.size() - 2);
        offset = 1;
    } else if (text.starts_with(kUrnPrefix)) {
        inner = text.substr(kUrnPrefix.size());
        offset = kUrnPrefix.size();
    } else {
        wrapped = false;
    }

    std::size_t hyphens = 0;
    for (const CodePoint& c : decode_utf8(inner)) {
        if (c.value == '-') {
            ++hyphens;
        } else if (c.value >= 0x80 || hex_digit_value(static_cast<char>(c.value)) < 0) {
            std::string character;
            append_utf8(character, c.value);
            return "invalid character: found `" + character + "` at " + std::to_string(offset + c.offset);
        }
    }
    // Unwrapped digits with no hyphens can only have the wrong length. 31 digits give "invalid
    // length: found 31".
    if (hyphens == 0 && !wrapped) return "invalid length: found " + std::to_string(text.size());
    // The count is of groups, one more than hyphens: three hyphens give found 4.
    if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);

    std::size_t group = 0;
    std::size_t start = 0;
    // Letting i reach inner.size() closes the last group at the end of the text.
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i < inner.size() && inner[i] != '-') continue;
        const std::size_t length = i - start;
        if (length != kGroupLengths[group]) {
            return "invalid group length in group " + std::to_string(group) + ": expected " +
                   std::to_string(kGroupLengths[group]) + ", found " + std::to_string(length);
        }
        ++group;
        start = i + 1;
    }
    return "invalid length: found " + std::to_string(text.size());
}

}  // namespace

std::string guid_text(const opcua::Guid& guid) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    const auto put = [&](std::uint64_t value, int digit_count) {
        // Writes digit_count hex digits from the low bits of value, most significant first.
        for (int shift = (digit_count - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
    };
    put(guid.data1, 8);
    out += '-';
    put(guid.data2, 4);
    out += '-';
    put(guid.data3, 4);
    out += '-';
    // The eight data4 bytes are written as two bytes, a hyphen and six bytes, giving the last two
    // groups.
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == 2) out += '-';
        put(guid.data4[i], 2);
    }
    return out;
}

Result<opcua::Guid> parse_guid(std::string_view text) {
    // The forms are tried first, and the slower diagnosis runs only when all of them fail.
    if (const auto guid = read_any_form(text)) return Result<opcua::Guid>::success(*guid);
    return Result<opcua::Guid>::failure(failure_detail(text));
}

}  // namespace qm::convert
