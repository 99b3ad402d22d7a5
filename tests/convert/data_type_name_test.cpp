// Display names of data type node ids.

#include "convert/data_type_name.hpp"
#include "opcua/generated/node_ids.hpp"

#include <gtest/gtest.h>

namespace qm::convert {
namespace {

using opcua::NodeId;

// Each row pairs a node id with the name data_type_name should give. Known numeric ids in
// namespace 0 give their type names. Unknown numbers such as 0, 31 and 884, and every other kind
// of id, fall back to the node id text. In namespaces other than 0, a string id that starts with
// DT_" gives the text between the first two quotes, or the whole string when no closing quote
// follows.
TEST(DataTypeName, Table) {
    struct Case {
        NodeId id;
        const char* name;
    };
    // Only data1 is set, so the expected GUID text has 01020304 in the first group and zeros in
    // all the rest.
    opcua::Guid guid;
    guid.data1 = 0x01020304;
    const Case cases[] = {
        {NodeId(0, 1), "Boolean"},
        {NodeId(0, 12), "String"},
        {NodeId(0, 13), "DateTime"},
        {NodeId(0, 15), "ByteString"},
        {NodeId(0, 19), "StatusCode"},
        {NodeId(0, 22), "Structure"},
        {NodeId(0, 24), "BaseDataType"},
        {NodeId(0, 25), "DiagnosticInfo"},
        {NodeId(0, 29), "Enumeration"},
        {NodeId(0, 30), "Image"},
        {NodeId(0, 0), "i=0"},
        {NodeId(0, 31), "i=31"},
        {NodeId(0, 884), "i=884"},
        {NodeId(0, std::string("Foo")), "s=Foo"},
        {NodeId(0, std::string("DT_\"Motor\"")), "s=DT_\"Motor\""},  // the DT_ rule is for other namespaces
        {NodeId(2, 7), "ns=2;i=7"},
        {NodeId(2, guid), "ns=2;g=01020304-0000-0000-0000-000000000000"},
        {NodeId::opaque(2, opcua::ByteString{{1, 2, 3}}), "ns=2;b=AQID"},
        {NodeId(3, std::string("MotorType")), "MotorType"},
        {NodeId(3, std::string("DT_\"Motor\"rest")), "Motor"},
        {NodeId(3, std::string("DT_\"Motor\"")), "Motor"},
        {NodeId(3, std::string("DT_\"Motor")), "DT_\"Motor"},  // no closing quote: the whole text
        {NodeId(3, std::string("DT_\"\"x")), ""},
        {NodeId(3, std::string("DT_\"")), "DT_\""},
        {NodeId(3, std::string("DT_Motor")), "DT_Motor"},
        {NodeId(3, std::string("")), ""},
    };
    // The expected name is streamed as the failure message, so a failing row can be told apart
    // from the others.
    for (const Case& c : cases) EXPECT_EQ(data_type_name(c.id), c.name) << c.name;

    // A null String is not an empty one. The empty string id in the table gives "", while the null
    // one gives the "[null]" marker.
    NodeId null_string(3, std::string());
    null_string.identifier = opcua::String{};
    EXPECT_EQ(data_type_name(null_string), "[null]");
}

// The fixed table agrees with the names generated from the standard's node set.
TEST(DataTypeName, BaseTypesAgreeWithTheGeneratedNodeSet) {
    // Ids 1 to 30 are the range the fixed table is checked over. The Table test shows that 0 and
    // 31 fall back to "i=" text.
    for (std::uint32_t id = 1; id <= 30; ++id) {
        EXPECT_EQ(data_type_name(NodeId(0, id)), opcua::standard_data_type_name(id)) << id;
    }
}

}  // namespace
}  // namespace qm::convert
