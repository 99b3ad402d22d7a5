// The node access commands against the node-opcua peer, through the real dispatcher (label: integration).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "opcua/client_test_support.hpp"
#include "support/security_policies.hpp"

namespace qm::commands {
namespace {

using testing::kPolicyNone;

// Each test in the suite gets its own CommandFixture and its own connection, while all of them
// share one peer process. A test body only runs once SetUp has connected, and TearDown leaves
// nothing connected for the next test.
class NodeAccess : public ::testing::Test {
protected:
    // The peer is started once for the whole suite rather than per test, so every test's SetUp
    // connects to the same endpoint and sees the same server-side node values, including those
    // written by earlier tests.
    static void SetUpTestSuite() { peer_ = std::make_unique<opcua::test::PeerProcess>(); }
    // Resetting the pointer ends the peer after the last test's TearDown has already disconnected
    // from it.
    static void TearDownTestSuite() { peer_.reset(); }

    // SetUp connects with security policy None and empty credentials, and passes the peer's URL as
    // both the discovery URL and the endpoint URL.
    void SetUp() override {
        const std::string url = peer_->endpoint_url();
        const testing::Answer answer = fixture.call("connect", Json{{"name", "Peer"},
                                                                    {"url", url},
                                                                    {"endpointUrl", url},
                                                                    {"securityPolicy", kPolicyNone},
                                                                    {"username", ""},
                                                                    {"password", ""}});
        // A fatal failure here makes gtest skip the test body, so every test may assume that `id`
        // names a live connection.
        ASSERT_TRUE(answer.ok) << answer.value;
        // The connection id from the connect answer is what every helper below sends as `connId`.
        id = answer.value["id"].get<std::string>();
    }
    // TearDown disconnects every connection the state holds, not only `id`, so a test that opens
    // more connections leaves none behind. The answers are ignored, so a connection a test already
    // disconnected does not fail the test here.
    void TearDown() override {
        for (const std::string& connection : fixture.state->connections().keys())
            fixture.call("disconnect", {{"connId", connection}});
    }

    // Sends a command that takes a single node id on this test's connection.
    testing::Answer on_node(const std::string& command, const std::string& node_id) {
        return fixture.call(command, {{"connId", id}, {"nodeId", node_id}});
    }
    // The entries are passed through unchecked, so tests can send array-form or malformed entries
    // and see how the command handles them.
    testing::Answer write(Json entries) { return fixture.call("write_values", {{"connId", id}, {"entries", entries}}); }
    // Reads the values of several nodes at once on this test's connection.
    testing::Answer read_values(Json node_ids) {
        return fixture.call("read_node_values", {{"connId", id}, {"nodeIds", node_ids}});
    }

    // Static so that SetUpTestSuite and TearDownTestSuite, which have no instance, can own the
    // peer.
    static std::unique_ptr<opcua::test::PeerProcess> peer_;
    // A fresh fixture per test, so the dispatcher state never carries over between tests.
    testing::CommandFixture fixture;
    std::string id;
};
// A static data member needs this out-of-class definition, and it starts out empty until
// SetUpTestSuite fills it.
std::unique_ptr<opcua::test::PeerProcess> NodeAccess::peer_;

// Besides order, the test checks that all 5000 children of one node come back in a single answer,
// and that a leaf and an unknown node both answer with an empty list rather than an error.
TEST_F(NodeAccess, BrowseAnswersEveryChildInTheServersOrder) {
    testing::Answer answer = on_node("browse_node", "ns=2;s=Big");
    ASSERT_TRUE(answer.ok) << answer.value;
    ASSERT_EQ(answer.value.size(), 5000u);
    // A stride of 997 samples indices 0, 997, 1994, 2991, 3988 and 4985, spread over the whole
    // range.
    for (std::size_t index = 0; index < answer.value.size(); index += 997) {
        char name[24];
        // The index is zero-padded to four digits, so 997 becomes "0997" and matches the child id
        // "ns=2;s=Big.0997".
        std::snprintf(name, sizeof name, "%04zu", index);
        EXPECT_EQ(answer.value[index]["node_id"], std::string("ns=2;s=Big.") + name);
    }
    // Comparing the JSON text, not the parsed value, also pins the key order and the full set of
    // fields of one browse entry.
    EXPECT_EQ(to_json_text(answer.value[4999]),
              R"({"node_id":"ns=2;s=Big.4999","browse_name":"4999","display_name":"4999","node_class":"Variable",)"
              R"("type_definition":"i=63","reference_type":"i=35","is_forward":true})");

    // Browsing a namespace-0 node by numeric id finds the test folder among its children, wherever
    // the server places it.
    answer = on_node("browse_node", "ns=0;i=85");
    ASSERT_TRUE(answer.ok) << answer.value;
    const auto folder = std::find_if(answer.value.begin(), answer.value.end(),
                                     [](const Json& child) { return child["node_id"] == "ns=2;s=NodeAccess"; });
    ASSERT_NE(folder, answer.value.end());
    EXPECT_EQ((*folder)["type_definition"], "i=61");
    EXPECT_EQ((*folder)["node_class"], "Object");

    answer = on_node("browse_node", "ns=2;s=NodeAccess");
    ASSERT_TRUE(answer.ok) << answer.value;
    // Only the first child is checked, and its id contains '/' and '#', so these characters
    // survive browsing unchanged.
    EXPECT_EQ(answer.value[0]["node_id"], "ns=2;s=NodeAccess/Path#1");
    EXPECT_EQ(answer.value[0]["browse_name"], "Path#1");

    // No children, and a node the server does not know: both empty.
    EXPECT_EQ(on_node("browse_node", "ns=2;s=Big.0001").value, Json::array());
    EXPECT_EQ(on_node("browse_node", "ns=2;s=NoSuchNode").value, Json::array());
}

// The unknown node still answers ok: failures are carried per attribute and in `value_status`, not
// as a command error.
TEST_F(NodeAccess, ReadNodeOfAVariableAnObjectAndAnUnknownNode) {
    testing::Answer answer = on_node("read_node", "ns=2;s=Scalars.Double");
    ASSERT_TRUE(answer.ok) << answer.value;
    // The attribute list has a fixed set of nine names in this order. The BrowseName attribute
    // carries the namespace prefix ("2:Double"), while the top-level `browse_name` does not.
    EXPECT_EQ(to_json_text(answer.value),
              R"({"node_id":"ns=2;s=Scalars.Double","browse_name":"Double","display_name":"Double",)"
              R"("node_class":"Variable","data_type":"Double","value":2.718281828459045,"value_status":"Good",)"
              R"("attributes":[{"name":"Value","value":2.718281828459045},{"name":"BrowseName","value":"2:Double"},)"
              R"({"name":"DisplayName","value":"Double"},{"name":"Description","value":"[null]"},)"
              R"({"name":"DataType","value":"Double"},{"name":"ValueRank","value":-1},)"
              R"({"name":"ArrayDimensions","value":[]},{"name":"AccessLevel","value":3},)"
              R"({"name":"NodeClass","value":2}]})");

    // An Object has no Value attribute, so `value` is null and `value_status` carries the server's
    // status, while `data_type` falls back to "BaseDataType".
    answer = on_node("read_node", "ns=2;s=Big");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["node_class"], "Object");
    EXPECT_EQ(answer.value["value"], nullptr);
    EXPECT_EQ(answer.value["value_status"], "BadAttributeIdInvalid");
    EXPECT_EQ(answer.value["data_type"], "BaseDataType");

    answer = on_node("read_node", "ns=2;s=NoSuchNode");
    ASSERT_TRUE(answer.ok) << answer.value;
    // For an unknown node every attribute value is null, `node_class` is "Unspecified" and the
    // names are empty strings.
    EXPECT_EQ(to_json_text(answer.value),
              R"({"node_id":"ns=2;s=NoSuchNode","browse_name":"","display_name":"","node_class":"Unspecified",)"
              R"("data_type":"BaseDataType","value":null,"value_status":"BadNodeIdUnknown","attributes":[)"
              R"({"name":"Value","value":null},{"name":"BrowseName","value":null},)"
              R"({"name":"DisplayName","value":null},{"name":"Description","value":null},)"
              R"({"name":"DataType","value":null},{"name":"ValueRank","value":null},)"
              R"({"name":"ArrayDimensions","value":null},{"name":"AccessLevel","value":null},)"
              R"({"name":"NodeClass","value":null}]})");
    // An explicit namespace 0 comes back without it.
    EXPECT_EQ(on_node("read_node", "ns=0;i=85").value["node_id"], "i=85");
}

// One batch writes every scalar type at its range boundary and reads it back, so each conversion
// is checked on both edges.
TEST_F(NodeAccess, EveryWritableTypeIsWrittenAndReadBack) {
    // `written` is what the command is given and `read_back` is what a read returns. The two
    // differ where the value is stored or shown in another form.
    struct Row {
        const char* type;
        Json written;
        Json read_back;
    };
    // Float 0.1 comes back as 0.10000000149011612 because it was stored in single precision. A
    // DateTime in Z form returns as +00:00, a Guid in lower case, and a ByteString written as hex
    // "00 01 ff" reads back as base64 "AAH/".
    const Row rows[] = {
        {"Boolean", false, false},
        {"SByte", -128, -128},
        {"Byte", 255, 255},
        {"Int16", -32768, -32768},
        {"UInt16", 65535, 65535},
        {"Int32", -2147483647 - 1, -2147483647 - 1},
        {"UInt32", 4294967295u, 4294967295u},
        {"Int64", INT64_MIN, INT64_MIN},
        {"UInt64", UINT64_MAX, UINT64_MAX},
        {"Float", 0.1, 0.10000000149011612},
        {"Double", 1e-300, 1e-300},
        {"String", "ünï/#", "ünï/#"},
        {"DateTime", "2025-06-01T10:20:30.123Z", "2025-06-01T10:20:30.123+00:00"},
        {"Guid", "01234567-89AB-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"},
        {"ByteString", "00 01 ff", "AAH/"},
    };
    // All rows go into one write and one read, so both answers must keep the entries' order for
    // the expected arrays to match.
    Json entries = Json::array();
    Json node_ids = Json::array();
    Json expected_writes = Json::array();
    Json expected_reads = Json::array();
    for (const Row& row : rows) {
        const std::string node = std::string("ns=2;s=Scalars.") + row.type;
        entries.push_back(Json{{"node_id", node}, {"data_type", row.type}, {"value", row.written}});
        node_ids.push_back(node);
        expected_writes.push_back(Json{{"node_id", node}, {"status", "Good"}});
        expected_reads.push_back(Json{{"node_id", node}, {"value", row.read_back}, {"status", "Good"}});
    }
    // The write must report "Good" for every entry before the read-back means anything.
    EXPECT_EQ(write(entries).value, expected_writes);
    EXPECT_EQ(read_values(node_ids).value, expected_reads);
}

// One write mixes entries that succeed, fail while converting, and are refused by the server. Only
// a node id that fails to parse turns the whole command into an error.
TEST_F(NodeAccess, WriteBatchesReportPerEntryAndFailOnlyOnNodeIds) {
    // The second entry uses the array form [node id, type, value]. The last entry has both an
    // unparsable node id and an unconvertible value.
    const testing::Answer mixed = write(Json::array({
        Json{{"node_id", "ns=2;s=NodeAccess/Path#1"}, {"data_type", "Int32"}, {"value", 8}},
        Json::array({"ns=2;s=Scalars.Int32", "Int32", "eight"}),
        Json{{"node_id", "ns=2;s=ReadOnly.Int32"}, {"data_type", "Int32"}, {"value", 1}},
        Json{{"node_id", "ns=2;s=Scalars.Int16"}, {"data_type", "Double"}, {"value", 1.5}},
        Json{{"node_id", "bad node"}, {"data_type", "Int32"}, {"value", "not a number"}},
    }));
    ASSERT_TRUE(mixed.ok) << mixed.value;
    // The "bad node" entry reports its value conversion error instead of a node id error, so its
    // bad id does not refuse the batch. Server statuses such as BadNotWritable and BadTypeMismatch
    // come back per entry.
    EXPECT_EQ(to_json_text(mixed.value),
              R"([{"node_id":"ns=2;s=NodeAccess/Path#1","status":"Good"},)"
              R"({"node_id":"ns=2;s=Scalars.Int32","status":"expected an integer for Int32"},)"
              R"({"node_id":"ns=2;s=ReadOnly.Int32","status":"BadNotWritable"},)"
              R"({"node_id":"ns=2;s=Scalars.Int16","status":"BadTypeMismatch"},)"
              R"({"node_id":"bad node","status":"expected an integer for Int32"}])");
    // The first entry was written even though later entries in the same batch failed.
    EXPECT_EQ(read_values(Json::array({"ns=2;s=NodeAccess/Path#1"})).value[0]["value"], 8);

    // A node id that does not parse on an entry whose value converts: nothing is written.
    const testing::Answer refused = write(Json::array({
        Json{{"node_id", "ns=2;s=NodeAccess/Path#1"}, {"data_type", "Int32"}, {"value", 9}},
        Json{{"node_id", "ns=2;x=1"}, {"data_type", "Int32"}, {"value", 1}},
    }));
    // The command fails with the parse error of the second entry's id.
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "invalid node id 'ns=2;x=1': BadNodeIdInvalid");
    // The value is still 8, not 9: the refusal happens before any entry of the batch is written.
    EXPECT_EQ(read_values(Json::array({"ns=2;s=NodeAccess/Path#1"})).value[0]["value"], 8);
    // An empty batch is not an error and answers an empty list.
    EXPECT_EQ(write(Json::array()).value, Json::array());
}

// Texts that do not parse as node ids are dropped, an unknown node is reported with its status,
// and duplicates are read twice.
TEST_F(NodeAccess, ReadNodeValuesLeavesOutTextsThatAreNotNodeIds) {
    const testing::Answer answer = read_values(
        Json::array({"ns=0;i=2259", "not a node", "ns=2;s=Big.0042", "ns=2;s=NoSuchNode", "ns=2;s=Big.0042"}));
    ASSERT_TRUE(answer.ok) << answer.value;
    // "not a node" is absent, the remaining entries keep their request order, and both copies of
    // Big.0042 appear.
    EXPECT_EQ(to_json_text(answer.value), R"([{"node_id":"ns=0;i=2259","value":0,"status":"Good"},)"
                                          R"({"node_id":"ns=2;s=Big.0042","value":42,"status":"Good"},)"
                                          R"({"node_id":"ns=2;s=NoSuchNode","value":null,"status":"BadNodeIdUnknown"},)"
                                          R"({"node_id":"ns=2;s=Big.0042","value":42,"status":"Good"}])");
    // With no node id left, or none given, the answer is empty.
    for (const Json& node_ids : {Json::array({"x", ""}), Json::array()}) {
        // Both the list with no parsable id and the empty list must answer ok with an empty array.
        const testing::Answer nothing = read_values(node_ids);
        EXPECT_TRUE(nothing.ok) << node_ids;
        EXPECT_EQ(nothing.value, Json::array()) << node_ids;
    }
}

// Structure values are decoded field by field. Each failing case is refused with a message rather
// than answered with partial data.
TEST_F(NodeAccess, DecodeStructuresAndArraysOfStructures) {
    testing::Answer answer = on_node("decode_node_value", "ns=2;s=Structures.Point");
    ASSERT_TRUE(answer.ok) << answer.value;
    // A scalar structure answers `is_array` false with exactly one element at index 0. Each field
    // gives its name, its type name and its value.
    EXPECT_EQ(to_json_text(answer.value),
              R"({"element_type":"ns=2;i=5001","is_array":false,"elements":[{"index":0,"fields":[)"
              R"({"name":"X","data_type":"Double","value":1.5},{"name":"Y","data_type":"Double","value":-2.25},)"
              R"({"name":"Label","data_type":"String","value":"origin"}]}]})");

    // An array of structures numbers its elements by their position.
    answer = on_node("decode_node_value", "ns=2;s=Structures.PointArray");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_TRUE(answer.value["is_array"]);
    ASSERT_EQ(answer.value["elements"].size(), 3u);
    EXPECT_EQ(answer.value["elements"][2]["index"], 2);
    EXPECT_EQ(to_json_text(answer.value["elements"][2]["fields"]),
              R"([{"name":"X","data_type":"Double","value":-3.75},{"name":"Y","data_type":"Double","value":1000000.0},)"
              R"({"name":"Label","data_type":"String","value":"C"}])");

    // A one-element array still reports `is_array` true, so the flag follows the value's shape,
    // not its element count.
    answer = on_node("decode_node_value", "ns=2;s=Structures.PointArrayOfOne");
    EXPECT_TRUE(answer.value["is_array"]);
    EXPECT_EQ(answer.value["elements"].size(), 1u);

    // A field typed by a structure is not looked up: the next field starts where it stood.
    answer = on_node("decode_node_value", "ns=2;s=Structures.Segment");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(to_json_text(answer.value["elements"][0]["fields"]),
              R"([{"name":"Start","data_type":"ns=2;i=3001","value":"<nested structure>"},)"
              R"({"name":"End","data_type":"ns=2;i=3001","value":"<nested structure>"}])");

    // A namespace-1 structure field, and an Object component decoded as a Variant.
    answer = on_node("decode_node_value", "ns=2;s=NodeAccess.Gauge");
    ASSERT_TRUE(answer.ok) << answer.value;
    // Gauge mixes a plain field, a namespace-1 structure field, an Object component and a UInt16
    // that follows them.
    const Json& gauge = answer.value["elements"][0]["fields"];
    ASSERT_EQ(gauge.size(), 4u) << answer.value;
    EXPECT_EQ(to_json_text(gauge[0]), R"({"name":"Level","data_type":"Double","value":0.5})");
    EXPECT_EQ(gauge[1]["value"], "<nested structure>");
    // rfind with position 0 works as a starts-with test: the type text must begin with "ns=1;".
    EXPECT_EQ(gauge[1]["data_type"].get<std::string>().rfind("ns=1;", 0), 0u) << gauge[1];
    // The Object component is typed BaseDataType and decoded as a Variant, which yields 42.
    EXPECT_EQ(to_json_text(gauge[2]), R"({"name":"Extra","data_type":"BaseDataType","value":42})");
    EXPECT_EQ(to_json_text(gauge[3]), R"({"name":"Count","data_type":"UInt16","value":7})");

    // An empty array is refused even though a one-element array decodes. Both an unknown node and
    // an Object give "node has no value".
    const std::pair<const char*, const char*> refusals[] = {
        {"ns=2;s=Structures.EmptyPointArray", "empty array"},
        {"ns=2;s=Scalars.Int32", "value is not a structure or array of structures"},
        {"ns=2;s=Arrays.Int32", "expected ExtensionObject, got Int32"},
        {"ns=2;s=NoSuchNode", "node has no value"},
        {"ns=2;s=Big", "node has no value"},
        {"ns=2;s=", "invalid node id 'ns=2;s=': BadNodeIdInvalid"},
    };
    // Every refusal must answer ok false, with exactly the expected text as its value.
    for (const auto& [node, text] : refusals) {
        answer = on_node("decode_node_value", node);
        EXPECT_FALSE(answer.ok) << node;
        EXPECT_EQ(answer.value, text) << node;
    }
}

// Structures without HasComponent field nodes, decoded by their DataType's DataTypeDefinition.
TEST_F(NodeAccess, DecodeStructuresByTheirDefinitions) {
    // With no field nodes to follow, the field names and types come from the definition.
    testing::Answer answer = on_node("decode_node_value", "ns=2;s=Structures.Tag");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(to_json_text(answer.value),
              R"({"element_type":"ns=2;i=5003","is_array":false,"elements":[{"index":0,"fields":[)"
              R"({"name":"Name","data_type":"String","value":"speed"},)"
              R"({"name":"Value","data_type":"Int32","value":1200}]}]})");

    // Nested, array, UtcTime, enumeration and optional fields, encoded by the server: the values show as a field
    // of their declared type does, and the fields after them stay in place.
    answer = on_node("decode_node_value", "ns=2;s=NodeAccess.Batch");
    ASSERT_TRUE(answer.ok) << answer.value;
    // Fields that are not decoded show a placeholder and leave the position for the next field
    // intact, as "Note" reading "hello" shows. The absent optional field "Limit" is null.
    EXPECT_EQ(to_json_text(answer.value["elements"][0]["fields"]),
              R"([{"name":"Id","data_type":"UInt32","value":7},)"
              R"({"name":"Origin","data_type":"ns=2;i=3001","value":"<nested structure>"},)"
              R"({"name":"Readings","data_type":"Double","value":[0.5,1.5,-2.0]},)"
              R"({"name":"Tags","data_type":"ns=2;i=3003","value":["<nested structure>","<nested structure>"]},)"
              R"({"name":"Stamp","data_type":"i=294","value":"<unhandled type i=294>"},)"
              R"({"name":"State","data_type":"i=852","value":"<unhandled type i=852>"},)"
              R"({"name":"Note","data_type":"String","value":"hello"},)"
              R"({"name":"Limit","data_type":"Double","value":null}])");

    // The server's own ServerStatus; the standard types come from the server's definitions too, which place
    // the fields after BuildInfo.
    answer = on_node("decode_node_value", "i=2256");
    ASSERT_TRUE(answer.ok) << answer.value;
    Json status = Json::object();
    // The fields are gathered into a name-to-value object so the check compares values per field
    // name. A repeated name would keep only its last value.
    for (const Json& row : answer.value["elements"][0]["fields"]) status[row["name"].get<std::string>()] = row["value"];
    EXPECT_EQ(to_json_text(status),
              R"({"StartTime":"<unhandled type i=294>","CurrentTime":"<unhandled type i=294>",)"
              R"("State":"<unhandled type i=852>","BuildInfo":"<unhandled type i=338>","SecondsTillShutdown":0,)"
              R"("ShutdownReason":""})");

    // A structure holding itself, 20 links deep, and a chain of 20 distinct types.
    answer = on_node("decode_node_value", "ns=2;s=NodeAccess.Chain");
    ASSERT_TRUE(answer.ok) << answer.value;
    // Nested fields are not followed, so a self-referencing type decodes to one level with a
    // placeholder for "Next".
    EXPECT_EQ(to_json_text(answer.value["elements"][0]["fields"]),
              R"([{"name":"Depth","data_type":"Int32","value":0},)"
              R"({"name":"Next","data_type":"ns=2;i=3010","value":"<nested structure>"}])");
    answer = on_node("decode_node_value", "ns=2;s=NodeAccess.Deep");
    ASSERT_TRUE(answer.ok) << answer.value;
    // A chain of distinct types also stops at the first level.
    EXPECT_EQ(to_json_text(answer.value["elements"][0]["fields"]),
              R"([{"name":"Inner","data_type":"ns=2;i=3021","value":"<nested structure>"}])");

    // Neither field nodes nor a definition: no fields, as before.
    answer = on_node("decode_node_value", "ns=2;s=NodeAccess.Mystery");
    ASSERT_TRUE(answer.ok) << answer.value;
    // With neither field nodes nor a definition, the element is still answered, with an empty
    // field list.
    EXPECT_EQ(to_json_text(answer.value["elements"]), R"([{"index":0,"fields":[]}])");
}

// A bad node id never hides a connection problem: the connection is checked first for every
// command.
TEST_F(NodeAccess, ConnectionFailuresComeBeforeTheNodeId) {
    // Disconnecting first keeps `id` known to the state while the connection is not connected.
    fixture.call("disconnect", {{"connId", id}});
    const std::pair<std::string, Json> calls[] = {
        {"browse_node", {{"nodeId", "not a node"}}},
        {"read_node", {{"nodeId", "not a node"}}},
        {"decode_node_value", {{"nodeId", "not a node"}}},
        {"read_node_values", {{"nodeIds", Json::array()}}},
        {"write_values", {{"entries", Json::array({Json::array({"x", "Int32", 1})})}}},
    };
    // Each command is tried with an unknown id and with the known but disconnected id.
    for (const auto& [command, arguments] : calls) {
        Json unknown = arguments;
        unknown["connId"] = "no-such-connection";
        EXPECT_EQ(fixture.call(command, unknown).value, "connection 'no-such-connection' not found") << command;
        Json disconnected = arguments;
        disconnected["connId"] = id;
        // The message names the connection by the name given at connect ("Peer"), not by its id.
        EXPECT_EQ(fixture.call(command, disconnected).value, "connection 'Peer' is not connected") << command;
    }
    // The entries are read before the connection is looked up.
    EXPECT_EQ(
        fixture.call("write_values", {{"connId", "no-such-connection"}, {"entries", Json::array({Json::object()})}})
            .value,
        "invalid args `entries` for command `write_values`: missing field `node_id`");
}

// Each call browses one of five folders, so an answer given to the wrong call shows.
TEST_F(NodeAccess, ManyBrowsesAtOnceOnOneSessionAllAnswer) {
    // Five folders, each with its child count; 200 calls cycle through them, so `index % 5` tells
    // which folder a call asked for.
    const std::pair<std::string, std::size_t> folders[] = {
        {"Scalars", 27}, {"Arrays", 7}, {"Dynamic", 2}, {"Structures", 6}, {"ReadOnly", 1}};
    std::vector<std::shared_ptr<testing::RecordingResponder>> calls;
    // start does not wait for the answer, so all 200 browses are in flight on the one session at
    // the same time.
    for (int index = 0; index < 200; ++index)
        calls.push_back(
            fixture.start("browse_node", {{"connId", id}, {"nodeId", "ns=2;s=" + folders[index % 5].first}}));
    // Answers are collected in request order. A call that gets no answer within 60 seconds yields
    // an empty result and fails the ASSERT.
    for (std::size_t index = 0; index < calls.size(); ++index) {
        const auto& [folder, count] = folders[index % 5];
        const auto answer = calls[index]->wait(std::chrono::seconds(60));
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->ok) << answer->value;
        ASSERT_EQ(answer->value.size(), count) << folder;
        // Every child id must start with the asked folder's prefix, which catches an answer handed
        // to the wrong call.
        for (const Json& child : answer->value)
            EXPECT_EQ(child["node_id"].get<std::string>().rfind("ns=2;s=" + folder + ".", 0), 0u) << child;
    }
}

}  // namespace
}  // namespace qm::commands
