// OPC UA values to JSON, checked on the compact JSON text the page receives.

#include "convert/variant_json.hpp"
#include "convert/value_text.hpp"

#include "opcua/codec.hpp"
#include "opcua/generated/types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::convert {
namespace {

using namespace qm::opcua;

// A structure of the standard that our stack does not generate, known here under its data type id.
struct TestRange {
    // TestRange's fields() lists each member with its encoded name in encoding order. The expected
    // text for a decoded TestRange names its data_type_id (i=884), not the binary encoding id 886.
    Double low{};
    Double high{};
    static constexpr std::string_view type_name = "Range";
    static constexpr std::uint32_t data_type_id = 884;
    static constexpr std::uint32_t binary_encoding_id = 886;
    static constexpr auto fields() {
        return std::make_tuple(Field{"Low", &TestRange::low}, Field{"High", &TestRange::high});
    }
    friend bool operator==(const TestRange&, const TestRange&) = default;
};

// Runs the streaming writer into a fresh string. No JSON tree is built, so it is a second,
// independent path to the same compact text.
std::string written_text(const Variant& value) {
    std::string out;
    JsonWriter json(out);
    write_variant_json(json, value);
    return out;
}

// The text of the tree; every case also checks that the writer, which makes no tree, gives the same bytes.
std::string json_text(const Variant& value) {
    // EXPECT rather than ASSERT, so a mismatch between the writer and the tree is reported while
    // the tree's text still goes on to the case's own check.
    std::string text = to_json_text(variant_to_json(value));
    EXPECT_EQ(written_text(value), text);
    return text;
}

// Builds an extension object whose body stays undecoded: the encoding id and the binary bytes are
// kept as given. The expected texts print this body kind in hex.
ExtensionObject raw_body(NodeId encoding_id, ByteString bytes) {
    ExtensionObject object;
    object.body = ExtensionObject::RawBody{std::move(encoding_id), BodyEncoding::Binary, std::move(bytes)};
    return object;
}

// Gives the expected hex of counting_bytes(count): lowercase two-digit pairs joined by single
// spaces. The index is masked to its low byte to match the uint8_t wrap in counting_bytes. For
// example, i = 171 gives "ab" and i = 256 would give "00".
std::string hex_pairs(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) out += ' ';
        static constexpr char kDigits[] = "0123456789abcdef";
        out += kDigits[(i & 0xFF) >> 4];
        out += kDigits[i & 0xF];
    }
    return out;
}

// Bytes 0, 1, 2, ... that wrap after 255, so hex_pairs can predict every position.
ByteString counting_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(VariantToJson, Scalars) {
    struct Case {
        Variant value;
        std::string json;
    };
    // NaN and the infinities have no JSON number form. In both precisions and with either sign,
    // the cases below expect null for them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Only data1 is set and the other fields stay zero, so the expected text checks that each
    // group is zero-padded to its full width.
    Guid guid;
    guid.data1 = 0xDEADBEEF;
    // A null String prints as the text [null], exactly as a real string with that content does,
    // while an empty string prints as "". Doubles keep ".0" and the sign of zero, and the expected
    // texts are the shortest that read back to the same double. Floats are widened before
    // printing, so 0.1f shows its full single-precision value.
    const Case cases[] = {
        {Variant(), "null"},
        {Variant(true), "true"},
        {Variant(false), "false"},
        {Variant(SByte{-128}), "-128"},
        {Variant(SByte{127}), "127"},
        {Variant(Byte{255}), "255"},
        {Variant(Int16{-32768}), "-32768"},
        {Variant(UInt16{65535}), "65535"},
        {Variant(Int32{-1}), "-1"},
        {Variant(UInt32{4294967295u}), "4294967295"},
        {Variant(std::numeric_limits<Int64>::min()), "-9223372036854775808"},
        {Variant(std::numeric_limits<Int64>::max()), "9223372036854775807"},
        {Variant(std::numeric_limits<UInt64>::max()), "18446744073709551615"},
        {Variant(Float{0.1f}), "0.10000000149011612"},  // the single-precision value, widened exactly
        {Variant(Float{1.5f}), "1.5"},
        {Variant(std::numeric_limits<Float>::quiet_NaN()), "null"},
        {Variant(std::numeric_limits<Float>::infinity()), "null"},
        {Variant(Double{1.0}), "1.0"},
        {Variant(Double{-0.0}), "-0.0"},
        {Variant(Double{0.1}), "0.1"},
        {Variant(std::numeric_limits<Double>::max()), "1.7976931348623157e+308"},
        {Variant(std::numeric_limits<Double>::denorm_min()), "5e-324"},
        {Variant(nan), "null"},
        {Variant(-nan), "null"},
        {Variant(inf), "null"},
        {Variant(-inf), "null"},
        {Variant(String{}), "\"[null]\""},
        {Variant(String{""}), "\"\""},
        {Variant(String{"say \"hi\"\n"}), "\"say \\\"hi\\\"\\n\""},
        {Variant(String{"[null]"}), "\"[null]\""},
        {Variant(String{"Grüße\x01"}), "\"Grüße\\u0001\""},
        {Variant(DateTime{0}), "\"1601-01-01T00:00:00+00:00\""},
        {Variant(guid), "\"deadbeef-0000-0000-0000-000000000000\""},
        {Variant(StatusCode{0x80340000}), "\"BadNodeIdUnknown\""},
        {Variant(StatusCode{0}), "\"Good\""},
        {Variant(ByteString{}), "\"\""},
        {Variant(ByteString{std::vector<std::uint8_t>{}}), "\"\""},
        {Variant(ByteString{{0xFB, 0xFF}}), "\"+/8=\""},
        {Variant(XmlElement{String{"<a/>"}}), "\"<xml element>\""},
        {Variant(XmlElement{}), "\"<xml element>\""},
        {Variant(QualifiedName{0, String{"Name"}}), "\"Name\""},
        {Variant(QualifiedName{2, String{"Name"}}), "\"2:Name\""},
        {Variant(QualifiedName{0, String{}}), "\"[null]\""},
        {Variant(LocalizedText{String{"en"}, String{"Hello"}}), "\"Hello\""},
        {Variant(LocalizedText{String{"en"}, String{}}), "\"[null]\""},
        {Variant(NodeId(2, std::string("Tank1"))), "\"ns=2;s=Tank1\""},
        {Variant(ExpandedNodeId{NodeId(0, 85), String{}, 1}), "\"svr=1;i=85\""},
        {Variant(DiagnosticInfo{}), "\"<diagnostic info>\""},
    };
    // Each case goes through json_text, so the tree and the streaming writer must both produce the
    // expected bytes.
    for (const Case& c : cases) EXPECT_EQ(json_text(c.value), c.json);
    // An absent optional variant is also null. Only the tree path is checked, because written_text
    // takes a Variant.
    EXPECT_EQ(to_json_text(variant_to_json(std::optional<Variant>{})), "null");
}

// Signed integers that are zero or positive come out as unsigned JSON numbers, and negatives as
// signed ones. The 64-bit extremes read back exactly through the matching getter.
TEST(VariantToJson, IntegersKeepTheirSign) {
    EXPECT_TRUE(variant_to_json(Variant(Int32{5})).is_number_unsigned());
    EXPECT_TRUE(variant_to_json(Variant(Int32{0})).is_number_unsigned());
    EXPECT_FALSE(variant_to_json(Variant(Int32{-5})).is_number_unsigned());
    EXPECT_EQ(variant_to_json(Variant(std::numeric_limits<Int64>::min())).get<std::int64_t>(),
              std::numeric_limits<Int64>::min());
    EXPECT_EQ(variant_to_json(Variant(std::numeric_limits<UInt64>::max())).get<std::uint64_t>(),
              std::numeric_limits<UInt64>::max());
}

TEST(VariantToJson, ExtensionObjects) {
    struct Case {
        ExtensionObject value;
        std::string text;
    };
    // Bodies without bytes print a placeholder or the data type id. Raw bodies print the encoding
    // id, up to 128 bytes in hex, then the full count. A string id prints as Motor after its DT_
    // prefix and quotes are dropped, and i=22 prints as Structure. An empty body leaves two
    // spaces. At 129 or more bytes, an ellipsis follows the first 128.
    const Case cases[] = {
        {ExtensionObject{}, "<extension object>"},
        {ExtensionObject{ExtensionObject::NoBody{NodeId(0, 886)}}, "<extension object>"},
        {ExtensionObject{ExtensionObject::DecodedBody{}}, "<extension object>"},
        {make_extension_object(TestRange{1.0, 2.0}), "<i=884>"},
        {make_extension_object(ApplicationDescription{}), "<i=308>"},
        {raw_body(NodeId(2, 5001), ByteString{{0x01, 0xAB, 0xFF}}), "<ns=2;i=5001> 01 ab ff (3 bytes)"},
        {raw_body(NodeId(2, 5001), ByteString{}), "<ns=2;i=5001>  (0 bytes)"},
        {raw_body(NodeId(2, 5001), ByteString{std::vector<std::uint8_t>{}}), "<ns=2;i=5001>  (0 bytes)"},
        {raw_body(NodeId(3, std::string("DT_\"Motor\"")), ByteString{{0x00}}), "<Motor> 00 (1 bytes)"},
        {raw_body(NodeId(0, 22), ByteString{{0x00}}), "<Structure> 00 (1 bytes)"},
        {raw_body(NodeId(2, 1), counting_bytes(128)), "<ns=2;i=1> " + hex_pairs(128) + " (128 bytes)"},
        {raw_body(NodeId(2, 1), counting_bytes(129)), "<ns=2;i=1> " + hex_pairs(128) + " \u2026 (129 bytes)"},
        {raw_body(NodeId(2, 1), counting_bytes(200)), "<ns=2;i=1> " + hex_pairs(128) + " \u2026 (200 bytes)"},
    };
    // Every text must match three ways: from extension_object_text, as a JSON string in the tree,
    // and from the writer.
    for (const Case& c : cases) {
        EXPECT_EQ(extension_object_text(c.value), c.text);
        EXPECT_EQ(variant_to_json(Variant(c.value)), Json(c.text));
        EXPECT_EQ(written_text(Variant(c.value)), to_json_text(Json(c.text)));
    }
}

// Keys come out in byte order: source_timestamp, status, value. In every case here, status and
// value are present, defaulting to Good and null. source_timestamp appears only when it is set,
// and server_timestamp never does.
TEST(VariantToJson, DataValuesAreObjectsWithKeysInByteOrder) {
    DataValue full;
    full.value = Variant(Int32{-7});
    full.status = StatusCode{0x80340000};
    full.source_timestamp = DateTime{0};
    full.server_timestamp = DateTime{1};  // not shown
    DataValue status_only;
    status_only.status = StatusCode{0x00000100};
    DataValue value_only;
    value_only.value = Variant(String{});

    EXPECT_EQ(json_text(Variant(full)),
              R"({"source_timestamp":"1601-01-01T00:00:00+00:00","status":"BadNodeIdUnknown","value":-7})");
    EXPECT_EQ(json_text(Variant(status_only)), R"({"status":"Good, Low","value":null})");
    EXPECT_EQ(json_text(Variant(value_only)), R"({"status":"Good","value":"[null]"})");
    EXPECT_EQ(json_text(Variant(DataValue{})), R"({"status":"Good","value":null})");
    // data_value_to_json gives the same text as wrapping the DataValue in a Variant.
    EXPECT_EQ(to_json_text(data_value_to_json(full)), json_text(Variant(full)));

    // Data values inside an array, and inside a variant array within a data value, become the same
    // objects at any depth.
    Variant array(Array<DataValue>({value_only, full}));
    EXPECT_EQ(json_text(array),
              R"([{"status":"Good","value":"[null]"},)"
              R"({"source_timestamp":"1601-01-01T00:00:00+00:00","status":"BadNodeIdUnknown","value":-7}])");

    DataValue nested;
    nested.value = Variant(Array<Variant>({Variant(full)}));
    EXPECT_EQ(json_text(Variant(nested)),
              R"({"status":"Good","value":[{"source_timestamp":"1601-01-01T00:00:00+00:00",)"
              R"("status":"BadNodeIdUnknown","value":-7}]})");
}

TEST(VariantToJson, ArraysAreFlatAndElementWise) {
    // The dimensions are ignored: a 2x3 matrix prints as its six elements in stored order, without
    // nesting.
    Variant matrix(Array<Int32>({1, -2, 3, 4, 5, 6}));
    matrix.array_dimensions = {2, 3};
    EXPECT_EQ(json_text(matrix), "[1,-2,3,4,5,6]");
    EXPECT_EQ(json_text(Variant(Array<Int32>::empty_array())), "[]");
    // A default-constructed array prints as [], the same as the explicitly empty one, and not as
    // null.
    EXPECT_EQ(json_text(Variant(Array<Int32>())), "[]");
    EXPECT_EQ(json_text(Variant(Array<Boolean>({true, false}))), "[true,false]");
    EXPECT_EQ(json_text(Variant(Array<Byte>({0, 255}))), "[0,255]");  // numbers, not base64
    EXPECT_EQ(json_text(Variant(Array<Double>({1.0, std::nan(""), -0.0}))), "[1.0,null,-0.0]");
    EXPECT_EQ(json_text(Variant(Array<String>({String{}, String{""}, String{"x"}}))), R"(["[null]","","x"])");
    // Inside an array, a ByteString element is still base64, unlike a Byte array.
    EXPECT_EQ(json_text(Variant(Array<ByteString>({ByteString{}, ByteString{{1}}}))), R"(["","AQ=="])");
    EXPECT_EQ(json_text(Variant(Array<StatusCode>({StatusCode{0}, StatusCode{0x80340000}}))),
              R"(["Good","BadNodeIdUnknown"])");
    EXPECT_EQ(json_text(Variant(Array<Variant>({Variant(Int32{1}), Variant(), Variant(Array<Int32>({2}))}))),
              "[1,null,[2]]");
    EXPECT_EQ(json_text(Variant(Array<ExtensionObject>({ExtensionObject{}}))), R"(["<extension object>"])");
}

TEST(VariantToJson, IllFormedServerTextIsReplacedNotThrown) {
    // 0xFF is never valid UTF-8, and 0xC3 starts a two-byte sequence that the end of the string
    // cuts off. Each of the two must be replaced, so dump() does not throw.
    const std::string bad = "a\xFF\xC3";
    const Variant values[] = {
        Variant(String{bad}),
        Variant(LocalizedText{String{}, String{bad}}),
        Variant(QualifiedName{1, String{bad}}),
        Variant(NodeId(1, bad)),
        Variant(ExpandedNodeId{NodeId(1, 2), String{bad}, 0}),
        Variant(raw_body(NodeId(2, bad), ByteString{})),
        Variant(Array<String>({String{bad}})),
    };
    for (const Variant& value : values) {
        const Json json = variant_to_json(value);
        EXPECT_NO_THROW((void)json.dump());
        // The expected text is "a" followed by two U+FFFD replacement characters, one for each bad
        // byte.
        EXPECT_NE(json.dump().find("a\xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos) << json.dump();
        EXPECT_EQ(written_text(value), json.dump());
    }
}

// Non-finite doubles (quiet or signaling NaN, and either infinity) become null. -0.0 stays a float
// number and keeps its sign bit.
TEST(JsonNumberFromF64, NonFiniteIsNull) {
    EXPECT_TRUE(json_number_from_f64(std::numeric_limits<double>::quiet_NaN()).is_null());
    EXPECT_TRUE(json_number_from_f64(std::numeric_limits<double>::signaling_NaN()).is_null());
    EXPECT_TRUE(json_number_from_f64(-std::numeric_limits<double>::infinity()).is_null());
    EXPECT_TRUE(json_number_from_f64(-0.0).is_number_float());
    EXPECT_TRUE(std::signbit(json_number_from_f64(-0.0).get<double>()));
}

}  // namespace
}  // namespace qm::convert
