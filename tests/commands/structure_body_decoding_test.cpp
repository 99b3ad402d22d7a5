// Structure bodies decoded field by field: one table of byte fixtures, each with the field types, the body and
// the values expected (a field after the one under test shows where the position stands).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/decode/structure_body_decoding.hpp"
#include "hex_bytes.hpp"
#include "type_ids.hpp"

namespace qm::commands {
namespace {

using testing::bytes;
using testing::t;

// One fixture row: `name` labels the failure, `types` gives one field per entry, and `body` holds
// the bytes as hex text.
struct Case {
    const char* name;
    std::vector<opcua::NodeId> types;
    std::string body;
    std::string values;  // the JSON array of the decoded values
};

// Only the values are kept, in field order, and rendered as JSON text so that each case compares
// as a single string. Names and type names are checked separately.
std::string values_of(const std::vector<DecodedField>& fields) {
    Json values = Json::array();
    for (const DecodedField& field : fields) values.push_back(field.value);
    return to_json_text(values);
}

// Each row is followed by a field that shows where the position stands after the field under test.
TEST(StructureBodyDecoding, FieldsDecodeByTheirTypes) {
    // Local names for the numeric type ids the cases use. The ids 22, 25, 0 and 294 are written as
    // bare numbers below and are expected to come back as unhandled.
    constexpr std::uint32_t Boolean = 1, SByte = 2, Byte = 3, Int16 = 4, UInt16 = 5, Int32 = 6, UInt32 = 7, Int64 = 8,
                            UInt64 = 9, Float = 10, Double = 11, String = 12, DateTime = 13, Guid = 14, ByteString = 15,
                            XmlElement = 16, NodeId = 17, ExpandedNodeId = 18, StatusCode = 19, QualifiedName = 20,
                            LocalizedText = 21, DataValue = 23, BaseDataType = 24;
    // In "Byte then UInt16", the body 01 02 03 gives the Byte 1 and then a UInt16 from 02 03 in
    // little-endian order, 0x0302 = 770. In "Int32 over 3 bytes", the failed Int32 consumes
    // nothing, so the Byte reads 05.
    const Case cases[] = {
        {"empty body", {t(Int32), t(String)}, "", "[null,null]"},
        {"Int32 over 3 bytes, next field from byte 0", {t(Int32), t(Byte)}, "05 06 07", "[null,5]"},
        {"Byte then UInt16", {t(Byte), t(UInt16)}, "01 02 03", "[1,770]"},
        {"Int16 and UInt16 over FF FF", {t(Int16), t(UInt16)}, "ffff ffff", "[-1,65535]"},
        {"Boolean, SByte", {t(Boolean), t(Boolean), t(SByte)}, "00 02 80", "[false,true,-128]"},
        {"Int32, UInt32", {t(Int32), t(UInt32)}, "feffffff ffffffff", "[-2,4294967295]"},
        {"Int64 min, UInt64 max",
         {t(Int64), t(UInt64)},
         "0000000000000080 ffffffffffffffff",
         "[-9223372036854775808,18446744073709551615]"},
        {"Float 0.1", {t(Float)}, "cdcccc3d", "[0.10000000149011612]"},
        {"Double NaN, then 1.5", {t(Double), t(Double)}, "000000000000f87f 000000000000f83f", "[null,1.5]"},
        {"Float infinity", {t(Float)}, "0000807f", "[null]"},
        {"null String consumes its length", {t(String), t(Byte)}, "ffffffff 07", "[null,7]"},
        {"truncated String consumes only its length", {t(String), t(Byte)}, "0a000000 414243", "[\"<truncated>\",65]"},
        {"empty String", {t(String), t(Byte)}, "00000000 09", "[\"\",9]"},
        {"String with invalid UTF-8",
         {t(String)},
         "03000000 41ff42",
         "[\"A\xEF\xBF\xBD"
         "B\"]"},
        {"XmlElement as its text", {t(XmlElement)}, "03000000 3c612f", "[\"<a/\"]"},
        {"ByteString as hex", {t(ByteString), t(Byte)}, "02000000 0aff 05", "[\"0aff\",5]"},
        {"empty ByteString", {t(ByteString)}, "00000000", "[\"\"]"},
        {"Guid", {t(Guid)}, "01020304 0506 0708 090a0b0c0d0e0f10", "[\"04030201-0605-0807-090a-0b0c0d0e0f10\"]"},
        {"Guid short of 16 bytes", {t(Guid), t(Byte)}, "0102030405", "[null,1]"},
        {"DateTime 0", {t(DateTime)}, "0000000000000000", "[\"1601-01-01T00:00:00Z\"]"},
        // 1969-12-31T23:59:59.5 floors to the earlier second.
        {"DateTime before 1970 with a fraction", {t(DateTime)}, "c034f2d4deb19d01", "[\"1969-12-31T23:59:59Z\"]"},
        {"DateTime before year 0", {t(DateTime)}, "0000000000000080", "[\"-27627-04-19T21:11:54Z\"]"},
        {"NodeId two-byte", {t(NodeId)}, "00 55", "[\"ns=0;i=85\"]"},
        {"NodeId four-byte", {t(NodeId)}, "01 03 e803", "[\"ns=3;i=1000\"]"},
        {"NodeId numeric", {t(NodeId)}, "02 0200 e8030000", "[\"ns=2;i=1000\"]"},
        {"NodeId string", {t(NodeId), t(Byte)}, "03 0200 03000000 616263 09", "[\"ns=2;abc\",9]"},
        {"NodeId null string", {t(NodeId), t(Byte)}, "03 0400 ffffffff 09", "[\"ns=4;?\",9]"},
        {"NodeId guid",
         {t(NodeId)},
         "04 0100 01020304 0506 0708 090a0b0c0d0e0f10",
         "[\"ns=1;04030201-0605-0807-090a-0b0c0d0e0f10\"]"},
        {"NodeId opaque", {t(NodeId)}, "05 0100 02000000 beef", "[\"ns=1;b=beef\"]"},
        {"NodeId opaque null", {t(NodeId)}, "05 0100 ffffffff", "[\"ns=1;b=?\"]"},
        {"NodeId numeric short", {t(NodeId), t(Byte)}, "02 0200 e803", "[null,2]"},
        {"ExpandedNodeId with a namespace URI flag",
         {t(ExpandedNodeId), t(Byte)},
         "81 00 55",
         "[\"<unknown NodeId encoding 0x81>\",129]"},
        {"StatusCode is not decoded", {t(StatusCode), t(Byte)}, "07", "[\"<unhandled type i=19>\",7]"},
        {"UtcTime subtype is not resolved", {t(294), t(Byte)}, "07", "[\"<unhandled type i=294>\",7]"},
        {"Structure, DiagnosticInfo and 0",
         {t(22), t(25), t(0)},
         "07",
         "[\"<unhandled type i=22>\",\"<unhandled type i=25>\",\"<unhandled type i=0>\"]"},
        {"nested structure, then the same position",
         {opcua::NodeId(2, 3002), t(Byte)},
         "07",
         "[\"<nested structure>\",7]"},
        {"string data type", {opcua::NodeId(2, std::string("Motor")), t(Byte)}, "07", "[\"<unknown type>\",7]"},
        {"QualifiedName drops its namespace", {t(QualifiedName), t(Byte)}, "0200 03000000 616263 09", "[\"abc\",9]"},
        {"QualifiedName short", {t(QualifiedName), t(Byte)}, "02", "[null,2]"},
        {"LocalizedText with locale and text",
         {t(LocalizedText), t(Byte)},
         "03 02000000 6465 02000000 6869 09",
         "[\"hi\",9]"},
        {"LocalizedText without text", {t(LocalizedText), t(Byte)}, "01 02000000 6465 09", "[\"\",9]"},
        {"LocalizedText with a null text", {t(LocalizedText), t(Byte)}, "02 ffffffff 09", "[\"\",9]"},
        {"DataValue with value, status and source time",
         {t(DataValue), t(Byte)},
         "07 06 2a000000 00009240 e034b058283dda01 09",
         "[42,9]"},
        {"DataValue without value", {t(DataValue), t(Byte)}, "02 00009240 09", "[null,9]"},
        {"BaseDataType Int32", {t(BaseDataType)}, "06 2a000000", "[42]"},
        {"BaseDataType Int32 array", {t(BaseDataType)}, "86 02000000 01000000 02000000", "[[1,2]]"},
        {"BaseDataType empty Variant", {t(BaseDataType), t(Byte)}, "00 09", "[null,9]"},
        {"BaseDataType of an unhandled type", {t(BaseDataType), t(Byte)}, "11 09", "[\"<variant type 17>\",9]"},
        {"Variant array announcing a million Int32s, 8 bytes left",
         {t(BaseDataType)},
         "86 40420f00 01000000 02000000",
         "[[1,2]]"},
        {"Variant null array", {t(BaseDataType), t(Byte)}, "86 ffffffff 09", "[null,9]"},
        {"Variant array without its length", {t(BaseDataType), t(Byte)}, "86 0100", "[null,1]"},
        {"Variant String array of truncated strings",
         {t(BaseDataType)},
         "8c 03000000 63000000 00000000",
         "[[\"<truncated>\",\"\"]]"},
        {"Variant matrix with dimensions passed over",
         {t(BaseDataType), t(Byte)},
         "c3 02000000 0102 02000000 01000000 02000000 09",
         "[[1,2],9]"},
        {"Variant dimensions count negative", {t(BaseDataType), t(Byte)}, "c3 01000000 05 ffffffff 09", "[[5],9]"},
        {"fields past an early end", {t(Byte), t(UInt16), t(Byte)}, "01", "[1,null,null]"},
    };
    // Every field is named "f" because this test compares values only.
    for (const Case& c : cases) {
        std::vector<ComponentField> fields;
        for (const opcua::NodeId& type : c.types) fields.push_back({"f", type});
        // The case name is streamed so that a failure says which row broke.
        EXPECT_EQ(values_of(decode_structure_body(bytes(c.body), fields)), c.values) << c.name;
    }
}

// A namespace-0 built-in type shows its name, such as "Double" or "BaseDataType", and any other
// type shows as node id text.
TEST(StructureBodyDecoding, FieldsKeepTheirNamesAndTypeNames) {
    const std::vector<ComponentField> fields{
        {"X", opcua::NodeId(0, 11)}, {"Start", opcua::NodeId(2, 3001)}, {"Any", opcua::NodeId(0, 24)}};
    // The Double 1.5 takes 8 bytes and the nested structure consumes none, so the Variant starts
    // at byte 8 and yields 42.
    const auto decoded = decode_structure_body(bytes("000000000000f83f 06 2a000000"), fields);
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[0].name, "X");
    EXPECT_EQ(decoded[0].data_type, "Double");
    EXPECT_EQ(decoded[1].data_type, "ns=2;i=3001");
    EXPECT_EQ(decoded[1].value, Json("<nested structure>"));
    EXPECT_EQ(decoded[2].data_type, "BaseDataType");
    EXPECT_EQ(decoded[2].value, Json(42));
}

// Where a skipped part runs past the end, later fields see no bytes rather than wrapping around.
TEST(StructureBodyDecoding, PositionsPastTheEndStayPastIt) {
    // A DataValue whose first byte announces a status and both timestamps, with none of them
    // present, followed by a Byte field.
    const std::vector<ComponentField> fields{{"value", opcua::NodeId(0, 23)}, {"after", opcua::NodeId(0, 3)}};
    // A DataValue announcing a status and both timestamps, with none of them present.
    EXPECT_EQ(values_of(decode_structure_body(bytes("0e"), fields)), "[null,null]");
    // Dimensions announcing 2^31-1 Int32s.
    const std::vector<ComponentField> variant{{"value", opcua::NodeId(0, 24)}, {"after", opcua::NodeId(0, 3)}};
    // Skipping 0x7fffffff Int32s moves the position past the end and keeps it there. So "after" is
    // null even though a 09 byte follows, rather than the position wrapping around to read it.
    EXPECT_EQ(values_of(decode_structure_body(bytes("c3 01000000 05 ffffff7f 09"), variant)), "[[5],null]");
}

}  // namespace
}  // namespace qm::commands
