// The node access commands' pure parts: the replies built from what a server answered (including answers a
// well-behaved server never sends), the write entry reader, and the element bodies of structure values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/browse/node_class_name.hpp"
#include "commands/browse/node_reading.hpp"
#include "commands/decode/extension_object_body.hpp"
#include "commands/decode/node_value_decoding.hpp"
#include "commands/decode/structure_fields.hpp"
#include "commands/support/command_error.hpp"
#include "commands/write/value_reading.hpp"
#include "commands/write/value_writing.hpp"
#include "commands/write/write_entry.hpp"
#include "opcua/codec.hpp"
#include "opcua/generated/status_codes.hpp"

namespace qm::commands {
namespace {

using opcua::DataValue;
using opcua::Variant;

DataValue with_value(Variant value) {
    DataValue data;
    data.value = std::move(value);
    return data;
}
DataValue with_status(opcua::StatusCode status) {
    DataValue data;
    data.status = status;
    return data;
}

// The CommandError text a call throws, or "no error".
template <class Call>
std::string error_of(Call call) {
    // Only CommandError is caught, so any other exception escapes and fails the test. A call that
    // returns normally yields "no error", which never equals an expected message.
    try {
        call();
    } catch (const CommandError& error) {
        return error.what();
    }
    return "no error";
}

// The nine DataValues answer, in order, Value, BrowseName, DisplayName, Description, DataType,
// ValueRank, ArrayDimensions, AccessLevel and NodeClass, as the attribute rows in the expected
// text show.
TEST(NodeDetails, FromAFullAnswer) {
    const std::vector<DataValue> values{
        with_value(2.5),
        with_value(opcua::QualifiedName{2, "Speed"}),
        with_value(opcua::LocalizedText{"en", std::nullopt}),
        with_value(opcua::LocalizedText{"en", "the speed"}),
        with_value(opcua::NodeId(3, std::string("DT_\"Motor\"x"))),
        with_value(opcua::Int32{-1}),
        DataValue{},
        with_value(opcua::Byte{3}),
        with_value(opcua::Int32{2}),
    };
    // The DisplayName has no text and shows as "[null]". The data_type "Motor" is the quoted part
    // of the string id DT_"Motor"x. The empty ArrayDimensions answer gives a null row. NodeClass 2
    // names "Variable". The top-level browse_name drops the namespace that the attribute row keeps
    // as "2:Speed".
    EXPECT_EQ(to_json_text(node_details_json(opcua::NodeId(2, std::string("Speed")), values)),
              R"({"node_id":"ns=2;s=Speed","browse_name":"Speed","display_name":"[null]","node_class":"Variable",)"
              R"("data_type":"Motor","value":2.5,"value_status":"Good","attributes":[{"name":"Value","value":2.5},)"
              R"({"name":"BrowseName","value":"2:Speed"},{"name":"DisplayName","value":"[null]"},)"
              R"({"name":"Description","value":"the speed"},{"name":"DataType","value":"Motor"},)"
              R"({"name":"ValueRank","value":-1},{"name":"ArrayDimensions","value":null},)"
              R"({"name":"AccessLevel","value":3},{"name":"NodeClass","value":2}]})");
}

TEST(NodeDetails, ShortAnswersTakeTheDefaults) {
    const opcua::NodeId node(0, 85);
    // With no answers at all, every field falls back to its default and no attribute rows are
    // made.
    EXPECT_EQ(to_json_text(node_details_json(node, {})),
              R"({"node_id":"i=85","browse_name":"","display_name":"","node_class":"Unspecified",)"
              R"("data_type":"BaseDataType","value":null,"value_status":"Good","attributes":[]})");
    // Three DataValues: the value is Bad, names come from what there is, no NodeClass.
    const std::vector<DataValue> three{with_status(opcua::status::BadAttributeIdInvalid),
                                       with_value(opcua::QualifiedName{0, "Objects"}), DataValue{}};
    // value_status is taken from the first DataValue's status. The attribute count of 3 shows
    // there is one row per answered DataValue, even an empty one.
    const Json details = node_details_json(node, three);
    EXPECT_EQ(details["browse_name"], "Objects");
    EXPECT_EQ(details["value_status"], "BadAttributeIdInvalid");
    EXPECT_EQ(details["node_class"], "Unspecified");
    EXPECT_EQ(details["attributes"].size(), 3u);
}

// Only the defined class values name a class, whether they come as Int32 or UInt32. 0, 3, 256 and
// -128 give "Unspecified". A Byte or String is named by its type and value instead.
TEST(NodeDetails, NodeClassOfEveryKind) {
    const std::pair<Variant, std::string> cases[] = {
        {opcua::Int32{1}, "Object"},      {opcua::UInt32{128}, "View"},         {opcua::Int32{3}, "Unspecified"},
        {opcua::Int32{0}, "Unspecified"}, {opcua::UInt32{256}, "Unspecified"},  {opcua::Int32{-128}, "Unspecified"},
        {opcua::Byte{2}, "Byte 2"},       {opcua::String{"x"}, "String \"x\""},
    };
    for (const auto& [value, expected] : cases) {
        // Nine empty answers with only index 8, the NodeClass slot, filled in.
        std::vector<DataValue> values(9);
        values[8] = with_value(value);
        EXPECT_EQ(node_details_json(opcua::NodeId(0, 85), values)["node_class"], expected) << expected;
    }
    EXPECT_EQ(node_class_name(64), "DataType");
}

// Three of the six texts are dropped as unparsable: "not a node", "s=" with its empty string id,
// and 99999999999, which is larger than any UInt32.
TEST(NodeValueRows, PairUpToTheShorterList) {
    const std::vector<KeptNodeId> kept =
        kept_node_ids({"ns=0;i=2258", "not a node", "ns=2;s=Big.0001", "i=85", "s=", "ns=2;i=99999999999"});
    ASSERT_EQ(kept.size(), 3u);
    // The kept text is the caller's own spelling, "ns=0;i=2258", not a shortened form.
    EXPECT_EQ(kept[0].text, "ns=0;i=2258");
    EXPECT_EQ(kept[1].node, opcua::NodeId(2, std::string("Big.0001")));
    // An explicit StatusCode{0} reports "Good", the same as a DataValue left at its default
    // status.
    DataValue good_status = with_value(opcua::Int32{7});
    good_status.status = opcua::StatusCode{0};
    const std::vector<DataValue> values{with_value(opcua::Int32{5}), good_status};
    // Three kept ids but only two values give two rows, so rows stop at the shorter list.
    EXPECT_EQ(node_value_rows_json(kept, values).text, R"([{"node_id":"ns=0;i=2258","value":5,"status":"Good"},)"
                                                       R"({"node_id":"ns=2;s=Big.0001","value":7,"status":"Good"}])");
    const std::vector<DataValue> surplus{with_status(opcua::status::BadNodeIdUnknown), DataValue{}, DataValue{},
                                         DataValue{}};
    // Four values for three ids give three rows and the surplus value is ignored. Answers without
    // a value show null.
    EXPECT_EQ(node_value_rows_json(kept, surplus).text,
              R"([{"node_id":"ns=0;i=2258","value":null,"status":"BadNodeIdUnknown"},)"
              R"({"node_id":"ns=2;s=Big.0001","value":null,"status":"Good"},)"
              R"({"node_id":"i=85","value":null,"status":"Good"}])");
}

TEST(WriteEntries, TheReaderRefusesAsTheArgumentReaderDoes) {
    // Appending straight to the underlying object adds a second "value" key, which the reader must
    // reject as a duplicate.
    Json twice = Json{{"node_id", "i=1"}, {"data_type", "Int32"}, {"value", 1}};
    twice.get_ref<Json::object_t&>().push_back({"value", 2});
    // An entry may be an object or a three-element array of node_id, data_type and value. The
    // whole input must be an array, so a single object is refused.
    const std::pair<Json, std::string> cases[] = {
        {Json{{{"node_id", "i=1"}, {"data_type", "Int32"}}}, "missing field `value`"},
        {Json{{{"value", 1}}}, "missing field `node_id`"},
        {Json::array({twice}), "duplicate field `value`"},
        {Json{{{"node_id", 5}, {"data_type", "Int32"}, {"value", 1}}}, "invalid type: integer `5`, expected a string"},
        {Json::array({Json::array({"i=1", "Int32"})}), "invalid length 2, expected struct WriteEntry with 3 elements"},
        {Json::array({Json::array({"i=1", "Int32", 1, 2})}), "invalid length 4, expected fewer elements in array"},
        {Json::array({"i=1"}), "invalid type: string \"i=1\", expected struct WriteEntry"},
        {Json{{"node_id", "i=1"}}, "invalid type: map, expected a sequence"},
    };
    for (const auto& [entries, reason] : cases) {
        const auto read = write_entries_from_text(to_json_text(entries));
        ASSERT_FALSE(read) << to_json_text(entries);
        EXPECT_EQ(read.error(), reason) << to_json_text(entries);
    }
    // The object form ignores unknown keys and key order and accepts a null value. Both forms may
    // be mixed in one list.
    const auto read = write_entries_from_text(to_json_text(
        Json::array({Json{{"extra", true}, {"value", nullptr}, {"data_type", "String"}, {"node_id", "i=1"}},
                     Json::array({"ns=2;s=A", "Int32", 7})})));
    ASSERT_TRUE(read);
    ASSERT_EQ(read.value().size(), 2u);
    EXPECT_EQ(read.value()[0].value, Json(nullptr));
    EXPECT_EQ(read.value()[1].node_id, "ns=2;s=A");
    EXPECT_EQ(read.value()[1].value, Json(7));
}

TEST(WriteValues, OnlyConvertedEntriesAreWrittenAndEachRowGetsItsStatus) {
    const std::vector<WriteEntry> entries{{"ns=0;i=2258", "Int32", 1},
                                          {"not a node", "Int32", "one"},
                                          {"ns=2;s=A", "Double", 2.5},
                                          {"ns=2;s=A", "Double", 3.5}};
    // Entry 1 cannot convert "one" to Int32, so it is left out of the writes. positions maps each
    // write back to its entry: {0, 2, 3}. The repeated node "ns=2;s=A" is written twice.
    WritePlan plan = plan_writes(entries);
    ASSERT_EQ(plan.writes.size(), 3u);
    EXPECT_EQ(plan.positions, (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_EQ(plan.writes[0].node_id, opcua::NodeId(0, 2258));
    // 13 is the OPC UA Value attribute id.
    EXPECT_EQ(plan.writes[0].attribute_id, 13u);
    EXPECT_EQ(plan.writes[1].value, with_value(2.5)) << "only the value: no status, no timestamps";
    // slots is indexed by entry, and holds the conversion message for the entry that was not
    // written.
    EXPECT_EQ(plan.slots[1], "expected an integer for Int32");
    // One status per write, in write order. The failed entry gets no status from the server.
    const std::vector<opcua::StatusCode> statuses{opcua::StatusCode{0}, opcua::status::BadNotWritable,
                                                  opcua::status::BadTypeMismatch};
    // Rows follow entry order. Written entries take their status through positions, and the
    // unwritten one shows its slot message.
    EXPECT_EQ(write_results_json(entries, plan, statuses).text,
              R"([{"node_id":"ns=0;i=2258","status":"Good"},)"
              R"({"node_id":"not a node","status":"expected an integer for Int32"},)"
              R"({"node_id":"ns=2;s=A","status":"BadNotWritable"},{"node_id":"ns=2;s=A","status":"BadTypeMismatch"}])");
}

TEST(WriteValues, WrongStatusCountsAndUnparsableNodesFailTheCall) {
    const std::vector<WriteEntry> entries{{"i=1", "Int32", 1}, {"i=2", "Int32", 2}, {"i=3", "Int32", 3}};
    // The status count must equal the write count exactly. Both too few and too many throw, naming
    // both counts.
    EXPECT_EQ(error_of([&] {
                  write_results_json(entries, plan_writes(entries), {opcua::StatusCode{0}, {}});
              }),
              "server returned 2 statuses for 3 writes");
    EXPECT_EQ(error_of([&] { write_results_json(entries, plan_writes(entries), {}); }),
              "server returned 0 statuses for 3 writes");
    EXPECT_EQ(error_of([&] { write_results_json(entries, plan_writes(entries), std::vector<opcua::StatusCode>(4)); }),
              "server returned 4 statuses for 3 writes");
    const std::vector<WriteEntry> bad_node{{"i=1", "Int32", 1}, {"x=1", "Int32", 2}};
    // An unparsable node id whose value does convert fails the whole call rather than a single
    // row.
    EXPECT_EQ(error_of([&] { plan_writes(bad_node); }), "invalid node id 'x=1': BadNodeIdInvalid");
    const std::vector<WriteEntry> bad_node_bad_value{{"x=1", "Int32", "two"}};
    // When the value also fails, its conversion message is kept in the slot and nothing is thrown,
    // so value conversion is checked before the node id.
    EXPECT_EQ(plan_writes(bad_node_bad_value).slots[0], "expected an integer for Int32");
}

// An undecoded binary body with the given encoding node and bytes, for feeding the structure
// decoding.
opcua::ExtensionObject raw_body(opcua::NodeId encoding, std::vector<std::uint8_t> bytes) {
    opcua::ExtensionObject object;
    object.body = opcua::ExtensionObject::RawBody{std::move(encoding), opcua::BodyEncoding::Binary, std::move(bytes)};
    return object;
}

TEST(StructureElements, ValuesThatAreNotStructuresNameTheirFault) {
    // Each case names the first problem found. A mixed Variant array fails on the first element
    // that is not an ExtensionObject, and a nested array is reported as "Array".
    const std::pair<Variant, std::string> cases[] = {
        {opcua::Array<opcua::ExtensionObject>::empty_array(), "empty array"},
        {opcua::Int32{5}, "value is not a structure or array of structures"},
        {Variant{}, "value is not a structure or array of structures"},
        {opcua::Array<opcua::Int32>{1, 2}, "expected ExtensionObject, got Int32"},
        {opcua::ExtensionObject{}, "extension object has no body"},
        {opcua::Array<opcua::ExtensionObject>{raw_body(opcua::NodeId(2, 5001), {1}), opcua::ExtensionObject{}},
         "extension object has no body"},
        {opcua::Array<Variant>{Variant(raw_body(opcua::NodeId(2, 5001), {})), Variant(opcua::Double{1})},
         "expected ExtensionObject, got Double"},
        {opcua::Array<Variant>{Variant(opcua::Array<opcua::Int32>{1})}, "expected ExtensionObject, got Array"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(error_of([&] { structure_elements(value); }), expected) << expected;
}

// Field A, a Byte (i=3), reads 0x01. Field B, a UInt16 (i=5), reads 0x02 0x00 as little-endian 2.
// The second body has only 0x07, so A is 7 and B has no bytes left and shows null.
TEST(StructureElements, EveryElementIsDecodedWithTheFirstElementsFields) {
    // Two bodies of different types: both decoded with the one field list; the type named is the first's.
    const Variant value = opcua::Array<opcua::ExtensionObject>{raw_body(opcua::NodeId(2, 5005), {0x01, 0x02, 0x00}),
                                                               raw_body(opcua::NodeId(2, 5001), {0x07})};
    const StructureElements elements = structure_elements(value);
    const std::vector<ComponentField> fields{{"A", opcua::NodeId(0, 3)}, {"B", opcua::NodeId(0, 5)}};
    EXPECT_EQ(
        to_json_text(decoded_value_json(elements, fields)),
        R"({"element_type":"ns=2;i=5005","is_array":true,"elements":[)"
        R"({"index":0,"fields":[{"name":"A","data_type":"Byte","value":1},{"name":"B","data_type":"UInt16","value":2}]},)"
        R"({"index":1,"fields":[{"name":"A","data_type":"Byte","value":7},{"name":"B","data_type":"UInt16","value":null}]}]})");
    // A single ExtensionObject is not an array, but an array holding one structure is.
    EXPECT_FALSE(structure_elements(raw_body(opcua::NodeId(2, 5001), {})).is_array);
    EXPECT_TRUE(
        structure_elements(opcua::Array<opcua::ExtensionObject>{raw_body(opcua::NodeId(2, 5001), {})}).is_array);
}

TEST(StructureElements, BodiesTheStackDecodedAreEncodedAgain) {
    // A body already decoded by the stack is re-encoded to binary. The String "anon" becomes an
    // Int32 little-endian length of 4 followed by its bytes.
    const auto decoded =
        extension_object_body(Variant(opcua::make_extension_object(opcua::AnonymousIdentityToken{"anon"})));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value().type_node, opcua::NodeId(0, 319));
    EXPECT_EQ(decoded.value().bytes, (std::vector<std::uint8_t>{4, 0, 0, 0, 'a', 'n', 'o', 'n'}));
    // An XML body keeps its type node but yields no bytes, so nothing can be decoded from it.
    opcua::ExtensionObject xml;
    xml.body = opcua::ExtensionObject::RawBody{opcua::NodeId(2, 5004), opcua::BodyEncoding::Xml,
                                               std::vector<std::uint8_t>{'<', 'a', '/', '>'}};
    const auto from_xml = extension_object_body(Variant(xml));
    ASSERT_TRUE(from_xml);
    EXPECT_EQ(from_xml.value().type_node, opcua::NodeId(2, 5004));
    EXPECT_TRUE(from_xml.value().bytes.empty());
}

TEST(ComponentFields, DataTypesThatDoNotReadFallBackToBaseDataType) {
    // Three references but only two DataType answers. The third field has no answer and, like the
    // Bad one, falls back to i=24, the BaseDataType node.
    std::vector<opcua::ReferenceDescription> references(3);
    references[0].browse_name = {2, "X"};
    references[1].browse_name = {2, std::nullopt};
    references[2].browse_name = {0, "Child"};
    const std::vector<DataValue> data_types{with_value(opcua::NodeId(0, 11)),
                                            with_status(opcua::status::BadAttributeIdInvalid)};
    const std::vector<ComponentField> fields = component_fields(references, data_types);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "X");
    EXPECT_EQ(fields[0].data_type, opcua::NodeId(0, 11));
    // A browse name with no text becomes "[null]", as display names do in the details reply.
    EXPECT_EQ(fields[1].name, "[null]");
    EXPECT_EQ(fields[1].data_type, opcua::NodeId(0, 24));
    EXPECT_EQ(fields[2].data_type, opcua::NodeId(0, 24));
}

}  // namespace
}  // namespace qm::commands
