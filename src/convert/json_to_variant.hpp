#pragma once
// A value the page wants written (a JSON value and the name of a built-in type) to a scalar Variant of that
// type, or the one error text that says why not.
//
// Types (names compared byte for byte): Boolean, SByte, Byte, Int16, UInt16, Int32, UInt32, Int64, UInt64,
// Float, Double, String, DateTime, Guid, ByteString. JSON numbers keep their form as the reader gives them:
// number_unsigned (0 … 2^64-1), number_integer (negative), number_float (fraction or exponent, or an integer
// outside both ranges).

#include "base/json.hpp"
#include "convert/result.hpp"
#include "opcua/builtin_types.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::convert {

Result<opcua::Variant> json_to_variant(std::string_view type_name, const Json& value);

// A JSON integer within the signed 64-bit range; else "expected an integer for {type_name}".
Result<std::int64_t> expect_integer(const Json& value, std::string_view type_name);

// Any JSON number as the nearest double; else "expected a number".
Result<double> expect_number(const Json& value);

// Hex first (after trimming, dropping leading "0x"s then "0X"s and removing white space; an even number of
// hex digits), else strict padded base64 of the text with its white space removed; else
// "'{text}' is neither valid hex nor base64".
Result<opcua::ByteString> parse_byte_string(std::string_view text);

}  // namespace qm::convert
