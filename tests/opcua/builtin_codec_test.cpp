// Built-in types against hand-computed bytes, in both directions.

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace qm::opcua {
namespace {

using test::Bytes;
using test::codec_case;
using test::CodecCase;

// One GUID is shared by the Guid and the NodeId guid cases, so the 16 bytes after the NodeId's
// form and namespace must match the Guid row exactly. Data4 is written in order, while Data1 to
// Data3 are written low byte first.
const Guid kGuid{0x72962B91, 0xFA75, 0x4AE6, {0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D, 0xAF, 0x63}};

// The four elements times dimensions {2, 2} give a count of 4, which matches the array length. The
// expected bytes put NoOfArrayDimensions and the dimensions after the elements, and the dimensions
// flag 0x40 is added to the encoding byte.
Variant int32_matrix() {
    Variant v(Array<Int32>{1, 2, 3, 4});
    v.array_dimensions = {2, 2};
    return v;
}

// The inner diagnostic sets only symbolic_id, so it encodes as mask 0x01 followed by 7 as four
// bytes. The outer one sets three other fields, giving mask 0x70, and has no symbolic id of its
// own.
DiagnosticInfo nested_diagnostics() {
    DiagnosticInfo inner;
    inner.symbolic_id = 7;
    DiagnosticInfo outer;
    outer.additional_info = "x";
    outer.inner_status_code = StatusCode{0x80010000};
    outer.inner_diagnostic_info = inner;
    return outer;
}

// Each index has a distinct value (1 to 4), so writing any two of them in the wrong order changes
// the bytes and fails the case.
DiagnosticInfo four_indexes() {
    DiagnosticInfo d;
    d.symbolic_id = 1;
    d.namespace_uri = 2;
    d.locale = 3;
    d.localized_text = 4;
    return d;
}

// Every optional field is set, which makes the mask 0x3F. The picoseconds 10 and 20 are two-byte
// fields (0x0A 0x00 and 0x14 0x00), and the timestamps 1 and 2 are eight bytes each, low byte
// first.
DataValue full_data_value() {
    DataValue d;
    d.value = Variant(Int32{5});
    d.status = StatusCode{0x80340000};
    d.source_timestamp = DateTime{1};
    d.source_picoseconds = 10;
    d.server_timestamp = DateTime{2};
    d.server_picoseconds = 20;
    return d;
}

// TypeId i=1234 (0x04D2) in namespace 0 needs the four-byte NodeId form 0x01 0x00 0xD2 0x04. The
// case expects the body to come back as these raw bytes, not as a typed value.
ExtensionObject raw_extension_object() {
    ExtensionObject e;
    e.body = ExtensionObject::RawBody{NodeId(0, 1234u), BodyEncoding::Binary, Bytes{0xAA, 0xBB}};
    return e;
}

// Each row pairs a value with its hand-computed little-endian bytes. For example, 1'000'000'000 is
// 0x3B9ACA00 and is written 00 CA 9A 3B. A null String or ByteString has length 0xFFFFFFFF, while
// an empty one has length 0. NodeId picks the smallest form that fits: ns 0 with id 85 uses two
// bytes. ns 5 with id 1025 (0x0401) uses four bytes. id 70000 (0x011170) or ns 256 forces the full
// numeric form, with a two-byte namespace and a four-byte id.
std::vector<CodecCase> builtin_cases() {
    return {
        codec_case("Boolean true", Boolean{true}, {0x01}),
        codec_case("SByte -2", SByte{-2}, {0xFE}),
        codec_case("Int16 -2", Int16{-2}, {0xFE, 0xFF}),
        codec_case("UInt32 1e9", UInt32{1'000'000'000}, {0x00, 0xCA, 0x9A, 0x3B}),
        codec_case("Int64 -1", Int64{-1}, Bytes(8, 0xFF)),
        codec_case("Float -6.5", Float{-6.5f}, {0x00, 0x00, 0xD0, 0xC0}),
        codec_case("Double 1", Double{1.0}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
        codec_case("String null", String{}, {0xFF, 0xFF, 0xFF, 0xFF}),
        codec_case("String empty", String{""}, {0x00, 0x00, 0x00, 0x00}),
        codec_case("String UTF-8",
                   String{"\xE6\xB0\xB4"
                          "Boy"},
                   {0x06, 0x00, 0x00, 0x00, 0xE6, 0xB0, 0xB4, 0x42, 0x6F, 0x79}),
        codec_case("ByteString null", ByteString{}, {0xFF, 0xFF, 0xFF, 0xFF}),
        codec_case("ByteString empty", ByteString{Bytes{}}, {0x00, 0x00, 0x00, 0x00}),
        codec_case("ByteString 2 bytes", ByteString{Bytes{1, 2}}, {0x02, 0x00, 0x00, 0x00, 0x01, 0x02}),
        codec_case("XmlElement", XmlElement{"<a/>"}, {0x04, 0x00, 0x00, 0x00, '<', 'a', '/', '>'}),
        codec_case("DateTime", DateTime{0x0102030405060708}, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}),
        codec_case("Guid", kGuid,
                   {0x91, 0x2B, 0x96, 0x72,                            // Data1, little-endian
                    0x75, 0xFA,                                        // Data2
                    0xE6, 0x4A,                                        // Data3
                    0x8D, 0x28, 0xB4, 0x04, 0xDC, 0x7D, 0xAF, 0x63}),  // Data4 as is
        codec_case("StatusCode BadTimeout", StatusCode{0x800A0000}, {0x00, 0x00, 0x0A, 0x80}),
        codec_case("NodeId two-byte", NodeId(0, 85u), {0x00, 0x55}),
        codec_case("NodeId four-byte", NodeId(5, 1025u), {0x01, 0x05, 0x01, 0x04}),
        codec_case("NodeId numeric (id > 65535)", NodeId(0, 70000u), {0x02, 0x00, 0x00, 0x70, 0x11, 0x01, 0x00}),
        codec_case("NodeId numeric (ns > 255)", NodeId(256, 1u), {0x02, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00}),
        codec_case("NodeId string", NodeId(1, std::string("Hot")),
                   {0x03, 0x01, 0x00,  // form, namespace
                    0x03, 0x00, 0x00, 0x00, 'H', 'o', 't'}),
        codec_case("NodeId null opaque", NodeId::opaque(1, std::nullopt), {0x05, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
        codec_case("NodeId guid", NodeId(2, kGuid),
                   {0x04, 0x02, 0x00, 0x91, 0x2B, 0x96, 0x72, 0x75, 0xFA, 0xE6, 0x4A, 0x8D, 0x28, 0xB4, 0x04, 0xDC,
                    0x7D, 0xAF, 0x63}),
        codec_case("NodeId opaque", NodeId::opaque(1, Bytes{0xAB}), {0x05, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAB}),
        codec_case("ExpandedNodeId with URI and server", ExpandedNodeId{NodeId(0, 85u), String{"urn:x"}, 2},
                   {0xC0, 0x55,                                       // two-byte form with both flags
                    0x05, 0x00, 0x00, 0x00, 'u', 'r', 'n', ':', 'x',  // NamespaceUri
                    0x02, 0x00, 0x00, 0x00}),                         // ServerIndex
        codec_case("ExpandedNodeId plain", ExpandedNodeId{NodeId(1, 42u), std::nullopt, 0}, {0x01, 0x01, 0x2A, 0x00}),
        codec_case("QualifiedName", QualifiedName{2, "Speed"},
                   {0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 'S', 'p', 'e', 'e', 'd'}),
        codec_case("LocalizedText locale and text", LocalizedText{"en", "Hi"},
                   {0x03,                                // mask: locale, text
                    0x02, 0x00, 0x00, 0x00, 'e', 'n',    // Locale
                    0x02, 0x00, 0x00, 0x00, 'H', 'i'}),  // Text
        codec_case("LocalizedText text only", LocalizedText{std::nullopt, ""}, {0x02, 0x00, 0x00, 0x00, 0x00}),
        codec_case("LocalizedText null", LocalizedText{}, {0x00}),
        codec_case("Variant empty", Variant{}, {0x00}),
        codec_case("Variant Int32", Variant(Int32{5}), {0x06, 0x05, 0x00, 0x00, 0x00}),
        codec_case("Variant Byte array is not a ByteString", Variant(Array<Byte>{1, 2}),
                   {0x83, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02}),
        codec_case("Variant ByteString", Variant(ByteString{Bytes{1, 2}}), {0x0F, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02}),
        codec_case("Variant null array", Variant(Array<Boolean>{}), {0x81, 0xFF, 0xFF, 0xFF, 0xFF}),
        codec_case("Variant empty array", Variant(Array<Boolean>::empty_array()), {0x81, 0x00, 0x00, 0x00, 0x00}),
        codec_case("Variant 2x2 matrix", int32_matrix(),
                   {0xC6,                    // Int32 | dimensions | array
                    0x04, 0x00, 0x00, 0x00,  // ArrayLength
                    1,    0,    0,    0,    2,    0,    0,    0,    3,    0,
                    0,    0,    4,    0,    0,    0,    0x02, 0x00, 0x00, 0x00,  // NoOfArrayDimensions
                    0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}),            // ArrayDimensions
        codec_case("Variant array of Variants", Variant(Array<Variant>{Variant(Int16{7})}),
                   {0x98, 0x01, 0x00, 0x00, 0x00, 0x04, 0x07, 0x00}),
        codec_case("Variant DataValue", Variant(DataValue{Variant(true), {}, {}, {}, {}, {}}),
                   {0x17, 0x01, 0x01, 0x01}),
        codec_case("DataValue empty", DataValue{}, {0x00}),
        codec_case("DataValue every field", full_data_value(),
                   {0x3F,                                            // mask
                    0x06, 0x05, 0x00, 0x00, 0x00,                    // Value
                    0x00, 0x00, 0x34, 0x80,                          // StatusCode
                    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // SourceTimestamp
                    0x0A, 0x00,                                      // SourcePicoseconds
                    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ServerTimestamp
                    0x14, 0x00}),                                    // ServerPicoseconds
        codec_case("DiagnosticInfo indexes", four_indexes(),
                   {0x0F,                      // mask
                    0x01, 0x00, 0x00, 0x00,    // SymbolicId
                    0x02, 0x00, 0x00, 0x00,    // NamespaceUri
                    0x03, 0x00, 0x00, 0x00,    // Locale (before LocalizedText on the wire)
                    0x04, 0x00, 0x00, 0x00}),  // LocalizedText
        codec_case("DiagnosticInfo nested", nested_diagnostics(),
                   {0x70,                            // mask: additional info, inner status, inner diagnostics
                    0x01, 0x00, 0x00, 0x00, 'x',     // AdditionalInfo
                    0x00, 0x00, 0x01, 0x80,          // InnerStatusCode
                    0x01, 0x07, 0x00, 0x00, 0x00}),  // InnerDiagnosticInfo: SymbolicId 7
        codec_case("ExtensionObject no body", ExtensionObject{}, {0x00, 0x00, 0x00}),
        codec_case("ExtensionObject unknown body kept raw", raw_extension_object(),
                   {0x01, 0x00, 0xD2, 0x04,  // TypeId ns=0;i=1234
                    0x01,                    // binary body
                    0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB}),
        codec_case("ExtensionObject known body decoded", make_extension_object(AnonymousIdentityToken{"anon"}),
                   {0x01, 0x00, 0x41, 0x01,  // TypeId: AnonymousIdentityToken binary encoding, i=321
                    0x01,                    // binary body
                    0x08, 0x00, 0x00, 0x00,  // body length
                    0x04, 0x00, 0x00, 0x00, 'a', 'n', 'o', 'n'}),  // PolicyId
        codec_case("Array null", Array<UInt16>{}, {0xFF, 0xFF, 0xFF, 0xFF}),
        codec_case("Array empty", Array<UInt16>::empty_array(), {0x00, 0x00, 0x00, 0x00}),
        codec_case("Array of null strings", Array<String>{std::nullopt, ""},
                   {0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}),
    };
}

// The fixture is empty: it only lets the table rows run as parameterized tests.
class BuiltinCodec : public ::testing::TestWithParam<CodecCase> {};

// Each row is checked both ways.
TEST_P(BuiltinCodec, EncodesToTheBytesAndDecodesBack) {
    const CodecCase& c = GetParam();
    // Comparing with the whole byte vector catches extra or missing trailing bytes as well as
    // wrong ones.
    EXPECT_EQ(c.encode(), c.bytes);
    // The decoder is given the table's bytes rather than the encoder's output, so an encoder fault
    // cannot hide a matching decoder fault.
    EXPECT_TRUE(c.decodes_to_value(c.bytes));
}

// Test names may only contain letters, digits and underscores, so every other character becomes
// '_'. For example, "Int16 -2" becomes "Int16__2". Two rows whose names differ only in such
// characters would therefore collide.
INSTANTIATE_TEST_SUITE_P(Table, BuiltinCodec, ::testing::ValuesIn(builtin_cases()), [](const auto& info) {
    std::string name;
    // The cast to unsigned char keeps std::isalnum defined for bytes above 0x7F.
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// These inputs only decode, because the encoder would write the canonical bytes instead (0x01, or
// {0x00, 0x55}). That is why they cannot be round-trip rows in the table.
TEST(BuiltinDecoding, AcceptsNonCanonicalForms) {
    // Any non-zero byte is true; a numeric NodeId may arrive in a longer form than needed.
    EXPECT_TRUE(decode_binary<Boolean>(Bytes{0x02}));
    // Form 0x02 carries a two-byte namespace 0 and a four-byte id 85, yet it must equal the NodeId
    // that the table encodes in two bytes.
    EXPECT_EQ(decode_binary<NodeId>(Bytes{0x02, 0x00, 0x00, 0x55, 0x00, 0x00, 0x00}), NodeId(0, 85u));
    // Reserved Variant type ids carry a ByteString.
    const auto v = decode_binary<Variant>(Bytes{0x1A, 0x01, 0x00, 0x00, 0x00, 0x09});
    // The encoding byte 0x1A has neither array flag set. The result must hold a ByteString with
    // one byte, taken from the length-prefixed bytes that follow.
    ASSERT_NE(v.get_if<ByteString>(), nullptr);
    // get_if returns a pointer, so this checks both that the value holds the ByteString
    // alternative and that its contents are right.
    EXPECT_EQ(*v.get_if<ByteString>(), ByteString(Bytes{0x09}));
}

// These are the same bytes as the "known body decoded" row, checked here for the typed body that a
// round trip alone cannot show.
TEST(BuiltinDecoding, KnownExtensionObjectBodyIsTyped) {
    const auto e = decode_binary<ExtensionObject>(
        Bytes{0x01, 0x00, 0x41, 0x01, 0x01, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'a', 'n', 'o', 'n'});
    // ASSERT stops the test here, so the dereference on the next line never happens on a null
    // pointer.
    ASSERT_NE(e.get_if<AnonymousIdentityToken>(), nullptr);
    EXPECT_EQ(e.get_if<AnonymousIdentityToken>()->policy_id, String{"anon"});
    // Asking for any other token type returns nullptr, even though both types are identity tokens.
    EXPECT_EQ(e.get_if<UserNameIdentityToken>(), nullptr);
    // The encoding id comes from the TypeId bytes 0x41 0x01, which is 0x0141 = 321.
    EXPECT_EQ(e.encoding_id(), NodeId(0, 321u));
}

}  // namespace
}  // namespace qm::opcua
