// JSON values from the page to typed OPC UA values, with every failure text. The values are read with the
// JSON reader the commands use, so the integer/float distinction is the real one.

#include "convert/json_to_variant.hpp"
#include "base/hex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::convert {
namespace {

using namespace qm::opcua;

// Each row holds an OPC UA type name, a JSON text and the outcome. When expected is nullopt, error
// holds the exact failure text.
struct Case {
    const char* type;
    const char* json;
    std::optional<Variant> expected;  // nullopt when the conversion fails
    std::string error = {};
};

// Rows that succeed leave error at its empty default. Only failing rows supply one.
Case ok(const char* type, const char* json, Variant expected) { return {type, json, std::move(expected)}; }
Case fails(const char* type, const char* json, std::string error) {
    return {type, json, std::nullopt, std::move(error)};
}

// ASSERT returns from check before the wrong side of the result is read. The type and JSON text
// are streamed so a failing row can be told apart from the rest.
void check(const Case& c) {
    const auto result = json_to_variant(c.type, Json::parse(c.json));
    if (c.expected) {
        ASSERT_TRUE(result.ok()) << c.type << " " << c.json << ": " << result.error();
        EXPECT_EQ(result.value(), *c.expected) << c.type << " " << c.json;
    } else {
        ASSERT_FALSE(result.ok()) << c.type << " " << c.json;
        EXPECT_EQ(result.error(), c.error) << c.type << " " << c.json;
    }
}

// Arrays are refused before the type name is looked at, so "Matrix" with [] gets the array
// message. Type names match exactly, with case and spaces counted. A type with no writer, such as
// LocalizedText, gets the same unsupported message as an unknown name.
TEST(JsonToVariant, TypeAndArrayChecksComeFirst) {
    const Case cases[] = {
        fails("Int32", "[1]", "array values are not supported for writing"),
        fails("Matrix", "[]", "array values are not supported for writing"),
        fails("int32", "1", "type 'int32' is not supported for writing"),
        fails("boolean", "true", "type 'boolean' is not supported for writing"),
        fails(" Int32", "1", "type ' Int32' is not supported for writing"),
        fails("Int32 ", "1", "type 'Int32 ' is not supported for writing"),
        fails("LocalizedText", "\"x\"", "type 'LocalizedText' is not supported for writing"),
        fails("", "{}", "type '' is not supported for writing"),
    };
    for (const Case& c : cases) check(c);
}

// Integer types take only JSON integers. A float such as 3.0 or 1e3, a string, null, a boolean or
// an object each give "expected an integer". The value is then range-checked for the target type,
// and the message quotes it. "-0" reads as integer 0, so Byte accepts it. Numbers above the int64
// maximum fail as "expected an integer", not as out of range, except for UInt64. UInt64 accepts up
// to 18446744073709551615 and refuses any negative number.
TEST(JsonToVariant, BooleanAndIntegers) {
    const Case cases[] = {
        ok("Boolean", "true", Variant(true)),
        ok("Boolean", "false", Variant(false)),
        fails("Boolean", "1", "expected a boolean (true or false)"),
        fails("Boolean", "\"true\"", "expected a boolean (true or false)"),
        fails("Boolean", "null", "expected a boolean (true or false)"),

        ok("SByte", "-128", Variant(SByte{-128})),
        ok("SByte", "127", Variant(SByte{127})),
        fails("SByte", "128", "value 128 is out of range for SByte"),
        fails("SByte", "-129", "value -129 is out of range for SByte"),
        ok("Byte", "255", Variant(Byte{255})),
        ok("Byte", "-0", Variant(Byte{0})),
        fails("Byte", "256", "value 256 is out of range for Byte"),
        fails("Byte", "-1", "value -1 is out of range for Byte"),
        ok("Int16", "-32768", Variant(Int16{-32768})),
        fails("Int16", "32768", "value 32768 is out of range for Int16"),
        ok("UInt16", "65535", Variant(UInt16{65535})),
        fails("UInt16", "65536", "value 65536 is out of range for UInt16"),
        fails("UInt16", "-1", "value -1 is out of range for UInt16"),
        ok("Int32", "-2147483648", Variant(Int32{std::numeric_limits<Int32>::min()})),
        fails("Int32", "2147483648", "value 2147483648 is out of range for Int32"),
        fails("Int32", "3.0", "expected an integer for Int32"),
        fails("Int32", "1e3", "expected an integer for Int32"),
        fails("Int32", "\"5\"", "expected an integer for Int32"),
        fails("Int32", "null", "expected an integer for Int32"),
        fails("Int32", "true", "expected an integer for Int32"),
        fails("Int32", "{}", "expected an integer for Int32"),
        ok("UInt32", "4294967295", Variant(UInt32{4294967295u})),
        fails("UInt32", "4294967296", "value 4294967296 is out of range for UInt32"),
        fails("UInt32", "-9223372036854775808", "value -9223372036854775808 is out of range for UInt32"),
        // above the signed range: "expected an integer", not out of range, for every type using expect_integer
        fails("Byte", "9223372036854775808", "expected an integer for Byte"),
        fails("UInt32", "18446744073709551615", "expected an integer for UInt32"),

        ok("Int64", "-9223372036854775808", Variant(std::numeric_limits<Int64>::min())),
        ok("Int64", "9223372036854775807", Variant(std::numeric_limits<Int64>::max())),
        fails("Int64", "9223372036854775808", "expected an integer for Int64"),
        fails("Int64", "-9223372036854775809", "expected an integer for Int64"),  // read as floating point
        fails("Int64", "1.0", "expected an integer for Int64"),

        ok("UInt64", "0", Variant(UInt64{0})),
        ok("UInt64", "9223372036854775808", Variant(UInt64{9223372036854775808u})),
        ok("UInt64", "18446744073709551615", Variant(std::numeric_limits<UInt64>::max())),
        fails("UInt64", "18446744073709551616", "expected an integer for UInt64"),  // read as floating point
        fails("UInt64", "-1", "expected an integer for UInt64"),
        fails("UInt64", "1.0", "expected an integer for UInt64"),
        fails("UInt64", "\"1\"", "expected an integer for UInt64"),
    };
    for (const Case& c : cases) check(c);
}

// Float takes the nearest float. Values too large become plus or minus infinity, and values too
// small become 0. 16777217 is 2^24 + 1, which no float holds, so it becomes 16777216. Integers are
// accepted for both floating types, while strings, null and booleans are not. 18446744073709551615
// becomes 2^64 as a Double because that is the nearest double.
TEST(JsonToVariant, FloatingPoint) {
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        ok("Float", "0.1", Variant(0.1f)),
        ok("Float", "1e39", Variant(inf)),
        ok("Float", "-1e39", Variant(-inf)),
        ok("Float", "3.4028235e38", Variant(std::numeric_limits<float>::max())),  // above max, rounds down to it
        ok("Float", "3.4028235677973366e38", Variant(inf)),  // exactly halfway to 2^128: rounds to infinity
        ok("Float", "1e-50", Variant(0.0f)),
        ok("Float", "16777217", Variant(16777216.0f)),
        ok("Float", "-5", Variant(-5.0f)),
        fails("Float", "\"1.5\"", "expected a number"),
        fails("Float", "null", "expected a number"),
        ok("Double", "1", Variant(1.0)),
        ok("Double", "-0.0", Variant(-0.0)),
        ok("Double", "18446744073709551615", Variant(18446744073709551616.0)),
        ok("Double", "-9223372036854775808", Variant(-9223372036854775808.0)),
        ok("Double", "1e308", Variant(1e308)),
        fails("Double", "true", "expected a number"),
    };
    for (const Case& c : cases) check(c);

    // -0 keeps its sign.
    const auto negative_zero = json_to_variant("Double", Json::parse("-0.0"));
    // ASSERT guards the dereference below, since get_if is only meaningful once a value exists.
    ASSERT_TRUE(negative_zero.ok());
    // signbit is needed because -0.0 and 0.0 compare equal as doubles, so the table row alone
    // cannot show the sign was kept.
    EXPECT_TRUE(std::signbit(*negative_zero.value().get_if<Double>()));
}

// The GUID fields are set to match the braced upper-case text below. The second DateTime is
// kSample minus one hour plus 1,234,567 ticks: 134,117,966,450,000,000 minus 36,000,000,000 plus
// 1,234,567 gives 134,117,930,451,234,567. Parse failures are wrapped as "invalid date/time
// '<text>': <detail>" and "invalid GUID '<text>': <detail>". A JSON number is refused for
// DateTime.
TEST(JsonToVariant, TextTypes) {
    Guid guid;
    guid.data1 = 0x0123ABCD;
    guid.data2 = 0x89AB;
    guid.data3 = 0x0DEF;
    guid.data4 = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const Case cases[] = {
        ok("String", "\"\"", Variant(String{""})),  // empty, not null
        ok("String", "\"h\\u00e9\"", Variant(String{"h\xC3\xA9"})),
        fails("String", "null", "expected a string"),
        fails("String", "5", "expected a string"),

        ok("DateTime", "\"2026-01-02T03:04:05Z\"", Variant(DateTime{134'117'966'450'000'000})),
        ok("DateTime", "\"2026-01-02T03:04:05.123456789+01:00\"", Variant(DateTime{134'117'930'451'234'567})),
        fails("DateTime", "1767322800", "expected a date/time string (RFC 3339, e.g. 2026-01-02T03:04:05Z)"),
        fails("DateTime", "\"2026-01-02T03:04:05\"", "invalid date/time '2026-01-02T03:04:05': premature end of input"),
        fails("DateTime", "\"2026-02-30T00:00:00Z\"",
              "invalid date/time '2026-02-30T00:00:00Z': input is out of range"),
        fails("DateTime", "\" 2026-01-02T03:04:05Z\"",
              "invalid date/time ' 2026-01-02T03:04:05Z': input contains invalid characters"),

        ok("Guid", "\"{0123ABCD-89AB-0DEF-0123-456789ABCDEF}\"", Variant(guid)),
        fails("Guid", "null", "expected a GUID string"),
        fails("Guid", "\"0123abcd-89abc-def0-1234-56789abcdef0\"",
              "invalid GUID '0123abcd-89abc-def0-1234-56789abcdef0': invalid group length in group 1: expected 4, "
              "found 5"),
        fails("Guid", "\"\"", "invalid GUID '': invalid length: found 0"),

        fails("ByteString", "null", "expected a hex or base64 string"),
        fails("ByteString", "[\"0a\"]", "array values are not supported for writing"),
    };
    for (const Case& c : cases) check(c);
}

// parse_byte_string removes white space, Unicode white space included, and leading 0x or 0X, then
// tries hex first. If that fails, it tries base64 on the text with only white space removed, so
// any 0x stays in. "AAEC" is valid in both and reads as hex AA EC. "AAE=" is not hex, so base64
// gives 00 01. "0x1" has an odd digit count and is not base64 either.
TEST(JsonToVariant, ByteStringHexFirstThenBase64) {
    using Bytes = std::vector<std::uint8_t>;
    struct ByteCase {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const ByteCase cases[] = {
        {"0x0A0B", Bytes{0x0A, 0x0B}},
        {"0a 0b", Bytes{0x0A, 0x0B}},
        {" 0X0a0b ", Bytes{0x0A, 0x0B}},
        {"0x0x0a", Bytes{0x0A}},                // every leading 0x goes
        {"0X0x0a", std::nullopt},               // 0X removed after 0x, so an "x" is left; and not base64 either
        {"\t0a\n0B\u00a0", Bytes{0x0A, 0x0B}},  // Unicode white space too
        {"", Bytes{}},
        {"   ", Bytes{}},
        {"0x", Bytes{}},
        {"AAEC", Bytes{0xAA, 0xEC}},  // valid hex and valid base64: hex wins
        {"AAE=", Bytes{0x00, 0x01}},
        {"AQID", Bytes{0x01, 0x02, 0x03}},
        {"AQ ID", Bytes{0x01, 0x02, 0x03}},  // white space removed before base64 too
        {"0xZZ", Bytes{0xD3, 0x16, 0x59}},   // not hex; base64 of the text with its 0x
        {"0x1", std::nullopt},
        {"QQ", std::nullopt},  // unpadded base64
        {"QQ==", Bytes{'A'}},
        {"Zh==", std::nullopt},  // non-zero unused bits
        {"\xC3\xA9\xC3\xA9", std::nullopt},
    };
    for (const ByteCase& c : cases) {
        const auto result = parse_byte_string(c.text);
        if (c.bytes) {
            ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
            EXPECT_EQ(result.value(), ByteString{*c.bytes}) << c.text;
        } else {
            ASSERT_FALSE(result.ok()) << c.text;
            // Every failure carries this one message, quoting the input text.
            EXPECT_EQ(result.error(), "'" + std::string(c.text) + "' is neither valid hex nor base64");
        }
    }

    // Through the conversion: never a null ByteString, and the failure quotes the text as received.
    const auto empty = json_to_variant("ByteString", Json(""));
    // An empty JSON string gives an empty ByteString, not a null one. The failure below quotes the
    // text with its spaces, as received.
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), Variant(ByteString{Bytes{}}));
    const auto bad = json_to_variant("ByteString", Json(" 0x1 "));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "' 0x1 ' is neither valid hex nor base64");
}

// expect_integer reads an int64 from an integer JSON value, whether parsed or built in code, and
// fails above the int64 maximum. expect_number accepts a JSON integer as a double. next_hex_byte
// reads the first two characters as one byte in either case, and gives nullopt when there are
// fewer than two or one is not a hex digit.
TEST(JsonToVariant, ExpectHelpers) {
    EXPECT_EQ(expect_integer(Json::parse("-9223372036854775808"), "X").value(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(expect_integer(Json::parse("9223372036854775808"), "X").error(), "expected an integer for X");
    EXPECT_EQ(expect_integer(Json(std::int64_t{7}), "X").value(), 7);  // a positive value built in code
    EXPECT_EQ(expect_number(Json::parse("5")).value(), 5.0);
    EXPECT_EQ(expect_number(Json::parse("\"5\"")).error(), "expected a number");
    EXPECT_EQ(next_hex_byte("fF"), std::optional<std::uint8_t>(0xFF));
    EXPECT_EQ(next_hex_byte("f"), std::nullopt);
    EXPECT_EQ(next_hex_byte("g0"), std::nullopt);
}

}  // namespace
}  // namespace qm::convert
