/*
 * Builds the reason texts for a JSON value of the wrong kind or range. describe_unexpected names
 * the value by its type and adds the value itself for scalars. invalid_type and invalid_value wrap
 * that name with what was expected.
 */
#include "commands/support/json_reader_text.hpp"

#include <charconv>
#include <cmath>
#include <iterator>

namespace qm::commands {
namespace {

// Shortest text that reads back to the same double, always with a decimal point or exponent.
std::string float_text(double value) {
    // Handled before to_chars so that these keep fixed spellings and never get the ".0" suffix
    // below.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // to_chars with no precision writes the shortest text that reads back to the same double.
    const auto end = std::to_chars(std::begin(buffer), std::end(buffer), value).ptr;
    std::string text(std::begin(buffer), end);
    // For example, 2.0 comes out as "2" and becomes "2.0", while "1.5" or "1e+20" are kept as they
    // are.
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Only the quote, backslash, newline, carriage return and tab are escaped; every other
    // character is copied as it is.
    for (const char character : text) {
        switch (character) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += character;
        }
    }
    return out + "\"";
}

}  // namespace

std::string describe_unexpected(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
        // Containers and binary values are named by their kind only, without their content.
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        // A discarded value falls through to "unknown value".
        case Json::value_t::discarded: break;
    }
    return "unknown value";
}

std::string invalid_type(const Json& value, const std::string& expected) {
    return "invalid type: " + describe_unexpected(value) + ", expected " + expected;
}

std::string invalid_value(const Json& value, const std::string& expected) {
    return "invalid value: " + describe_unexpected(value) + ", expected " + expected;
}

}  // namespace qm::commands
