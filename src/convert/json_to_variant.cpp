/*
 * Turns a JSON value and a type name into a scalar OPC UA Variant for writing, choosing the type
 * by exact name match. Integer types pass through expect_integer and a width check, except UInt64,
 * which takes the unsigned form directly. Float and Double go through expect_number. String,
 * DateTime, Guid and ByteString need a JSON string, which is handed to the matching text reader.
 * Every failure is a Result with one message, which wraps the reader's detail where there is one.
 * The helpers decode UTF-8, so trimming and white-space removal work on whole characters.
 */
#include "convert/json_to_variant.hpp"

#include "convert/base64.hpp"
#include "convert/date_time_text.hpp"
#include "convert/guid_text.hpp"
#include "base/hex.hpp"
#include "convert/utf8.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace qm::convert {
namespace {

using opcua::Variant;

Result<Variant> fail_variant(std::string text) { return Result<Variant>::failure(std::move(text)); }

template <class T>
Result<Variant> integer_of_type(const Json& value, std::string_view type_name) {
    const auto integer = expect_integer(value, type_name);
    if (!integer) return fail_variant(integer.error());
    const std::int64_t v = integer.value();
    // Comparing in 64 bits covers every target up to UInt32. For Byte, both 256 and -1 fail.
    if (v < std::numeric_limits<T>::min() || v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return fail_variant("value " + std::to_string(v) + " is out of range for " + std::string(type_name));
    }
    return Result<Variant>::success(Variant(static_cast<T>(v)));
}

// Round to nearest single precision; magnitudes that round past the largest float become infinite.
float to_float(double x) {
    // Magnitudes from this point up give a signed infinity, so 3.5e38 becomes infinity.
    // 3.4028235e38 lies below this point and rounds to the largest float.
    constexpr double kFirstRoundingToInfinity = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128
    if (std::fabs(x) >= kFirstRoundingToInfinity) {
        return std::signbit(x) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(x);
}

const std::string* string_of(const Json& value) {
    // Points at the held string without copying it, and gives nullptr for any other JSON kind.
    return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

// The text with every white-space character removed.
std::string without_white_space(std::string_view text) {
    std::string out;
    for (const CodePoint& c : decode_utf8(text)) {
        // Keeps each remaining character's original bytes by slicing the input at its byte offset
        // and length.
        if (!is_unicode_white_space(c.value)) out.append(text.substr(c.offset, c.length));
    }
    return out;
}

// Trims whole decoded characters, then maps the first and last kept characters back to byte
// offsets. An empty or all-white-space text gives an empty view.
std::string_view trim_white_space(std::string_view text) {
    const auto chars = decode_utf8(text);
    std::size_t first = 0;
    std::size_t last = chars.size();
    while (first < last && is_unicode_white_space(chars[first].value)) ++first;
    while (last > first && is_unicode_white_space(chars[last - 1].value)) --last;
    if (first == last) return {};
    const std::size_t begin = chars[first].offset;
    return text.substr(begin, chars[last - 1].offset + chars[last - 1].length - begin);
}

std::string_view without_leading(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

std::optional<std::vector<std::uint8_t>> read_hex(std::string_view digits) {
    // An odd digit count fails here, which sends the text on to base64.
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto byte = next_hex_byte(digits.substr(i));
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

}  // namespace

Result<std::int64_t> expect_integer(const Json& value, std::string_view type_name) {
    // Test for unsigned first: the reader holds every non-negative integer as number_unsigned.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        // Example: 2^63 is above the signed range and fails with the integer message.
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Result<std::int64_t>::success(static_cast<std::int64_t>(v));
        }
    } else if (value.is_number_integer()) {
        // Only negative values reach this branch when the value comes from the reader.
        return Result<std::int64_t>::success(value.get<std::int64_t>());
    }
    return Result<std::int64_t>::failure("expected an integer for " + std::string(type_name));
}

Result<double> expect_number(const Json& value) {
    if (value.is_number_unsigned()) return Result<double>::success(static_cast<double>(value.get<std::uint64_t>()));
    if (value.is_number_integer()) return Result<double>::success(static_cast<double>(value.get<std::int64_t>()));
    if (value.is_number_float()) return Result<double>::success(value.get<double>());
    return Result<double>::failure("expected a number");
}

Result<opcua::ByteString> parse_byte_string(std::string_view text) {
    // Example: " 0x0A ff " is trimmed, loses its "0x" and its inner space, and gives the bytes
    // 0x0A 0xFF.
    std::string_view hex = trim_white_space(text);
    hex = without_leading(hex, "0x");
    hex = without_leading(hex, "0X");
    // Hex is tried first, so "ABCD", which is also valid base64, gives the two bytes 0xAB 0xCD.
    if (auto bytes = read_hex(without_white_space(hex))) {
        return Result<opcua::ByteString>::success(opcua::ByteString{std::move(*bytes)});
    }
    // Not hex: the text as received, only its white space removed ("0x" stays), as base64.
    if (auto bytes = base64_decode(without_white_space(text))) {
        return Result<opcua::ByteString>::success(opcua::ByteString{std::move(*bytes)});
    }
    return Result<opcua::ByteString>::failure("'" + std::string(text) + "' is neither valid hex nor base64");
}

Result<Variant> json_to_variant(std::string_view type_name, const Json& value) {
    // Arrays are rejected before any type name is looked at, so no type accepts one.
    if (value.is_array()) return fail_variant("array values are not supported for writing");

    if (type_name == "Boolean") {
        if (!value.is_boolean()) return fail_variant("expected a boolean (true or false)");
        return Result<Variant>::success(Variant(value.get<bool>()));
    }
    if (type_name == "SByte") return integer_of_type<opcua::SByte>(value, type_name);
    if (type_name == "Byte") return integer_of_type<opcua::Byte>(value, type_name);
    if (type_name == "Int16") return integer_of_type<opcua::Int16>(value, type_name);
    if (type_name == "UInt16") return integer_of_type<opcua::UInt16>(value, type_name);
    if (type_name == "Int32") return integer_of_type<opcua::Int32>(value, type_name);
    if (type_name == "UInt32") return integer_of_type<opcua::UInt32>(value, type_name);
    // Int64 accepts the whole range that expect_integer allows, so no further check is needed.
    if (type_name == "Int64") {
        const auto integer = expect_integer(value, type_name);
        if (!integer) return fail_variant(integer.error());
        return Result<Variant>::success(Variant(opcua::Int64{integer.value()}));
    }
    if (type_name == "UInt64") {
        // A reader holds every non-negative integer as number_unsigned; a value built in code may hold one as
        // number_integer.
        const bool non_negative_integer =
            value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
        if (!non_negative_integer) return fail_variant("expected an integer for UInt64");
        // Converting a non-negative number_integer to uint64_t keeps its value.
        return Result<Variant>::success(Variant(opcua::UInt64{value.get<std::uint64_t>()}));
    }
    if (type_name == "Float" || type_name == "Double") {
        const auto number = expect_number(value);
        if (!number) return fail_variant(number.error());
        // Float narrows the double through to_float, while Double keeps it as it is.
        if (type_name == "Float") return Result<Variant>::success(Variant(to_float(number.value())));
        return Result<Variant>::success(Variant(number.value()));
    }
    if (type_name == "String") {
        const std::string* text = string_of(value);
        if (!text) return fail_variant("expected a string");
        return Result<Variant>::success(Variant(opcua::String{*text}));
    }
    if (type_name == "DateTime") {
        const std::string* text = string_of(value);
        if (!text) return fail_variant("expected a date/time string (RFC 3339, e.g. 2026-01-02T03:04:05Z)");
        auto date_time = parse_rfc3339(*text);
        // Example: "x" gives "invalid date/time 'x': premature end of input".
        if (!date_time) return fail_variant("invalid date/time '" + *text + "': " + date_time.error());
        return Result<Variant>::success(Variant(date_time.value()));
    }
    if (type_name == "Guid") {
        const std::string* text = string_of(value);
        if (!text) return fail_variant("expected a GUID string");
        auto guid = parse_guid(*text);
        if (!guid) return fail_variant("invalid GUID '" + *text + "': " + guid.error());
        return Result<Variant>::success(Variant(guid.value()));
    }
    if (type_name == "ByteString") {
        const std::string* text = string_of(value);
        if (!text) return fail_variant("expected a hex or base64 string");
        auto bytes = parse_byte_string(*text);
        if (!bytes) return fail_variant(bytes.error());
        return Result<Variant>::success(Variant(std::move(bytes).value()));
    }
    // Any other name ends here, including names that differ only in case, such as "boolean".
    return fail_variant("type '" + std::string(type_name) + "' is not supported for writing");
}

}  // namespace qm::convert
