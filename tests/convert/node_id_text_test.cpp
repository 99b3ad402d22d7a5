// Node id texts: the canonical form, the one reader, and the expanded form.

#include "convert/node_id_text.hpp"

#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "sample_guid.hpp"

#include <gtest/gtest.h>

namespace qm::convert {
namespace {

using opcua::NodeId;
using testing::sample_guid;

// Assigning a default String after building from an empty std::string gives the null string. Its
// canonical text is s=[null], unlike the empty string's "ns=1;s=".
NodeId null_string_id(opcua::UInt16 ns) {
    NodeId id(ns, std::string());
    id.identifier = opcua::String{};
    return id;
}

// node_id_text leaves out ns= for namespace 0. It writes GUIDs in lower case and opaque ids as
// padded base64, and replaces ill-formed UTF-8 with U+FFFD. Semicolons inside a string id are left
// as they are.
TEST(NodeIdText, CanonicalForms) {
    struct Case {
        NodeId id;
        const char* text;
    };
    const Case cases[] = {
        {NodeId(0, 85), "i=85"},
        {NodeId(), "i=0"},
        {NodeId(2, 1001), "ns=2;i=1001"},
        {NodeId(0, 4294967295u), "i=4294967295"},
        {NodeId(65535, 1), "ns=65535;i=1"},
        {NodeId(2, std::string("Tank1")), "ns=2;s=Tank1"},
        {NodeId(1, std::string()), "ns=1;s="},
        {null_string_id(1), "ns=1;s=[null]"},
        {NodeId(0, std::string("a;b")), "s=a;b"},
        {NodeId(3, sample_guid()), "ns=3;g=0123abcd-89ab-0def-0123-456789abcdef"},
        {NodeId::opaque(4, opcua::ByteString{{1, 2, 3}}), "ns=4;b=AQID"},
        {NodeId::opaque(4, opcua::ByteString{}), "ns=4;b="},
        {NodeId::opaque(0, opcua::ByteString{std::vector<std::uint8_t>{}}), "b="},
        {NodeId(1, std::string("bad\xFF")), "ns=1;s=bad\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(node_id_text(c.id), c.text);
}

// The reader takes an optional ns= prefix and decimal numbers with leading zeros, and i= also
// allows a leading plus. Everything after s= is the string, so "ns=1;s=ns=2;i=3" is a string id in
// namespace 1. GUIDs may be in any case.
TEST(NodeIdParse, AcceptedTexts) {
    struct Case {
        const char* text;
        NodeId id;
    };
    const Case cases[] = {
        {"i=85", NodeId(0, 85)},
        {"ns=0;i=85", NodeId(0, 85)},
        {"ns=2;i=1001", NodeId(2, 1001)},
        {"i=+5", NodeId(0, 5)},
        {"i=007", NodeId(0, 7)},
        {"i=0", NodeId(0, 0)},
        {"i=4294967295", NodeId(0, 4294967295u)},
        {"ns=65535;i=1", NodeId(65535, 1)},
        {"ns=007;i=1", NodeId(7, 1)},
        {"ns=2;s=Tank1", NodeId(2, std::string("Tank1"))},
        {"s=a;b", NodeId(0, std::string("a;b"))},
        {"ns=1;s=ns=2;i=3", NodeId(1, std::string("ns=2;i=3"))},
        {"s= ", NodeId(0, std::string(" "))},
        {"s=a\rb", NodeId(0, std::string("a\rb"))},
        {"ns=3;g=0123abcd-89ab-0def-0123-456789abcdef", NodeId(3, sample_guid())},
        {"g=0123ABCD-89AB-0DEF-0123-456789ABCDEF", NodeId(0, sample_guid())},
        {"ns=4;b=AQID", NodeId::opaque(4, opcua::ByteString{{1, 2, 3}})},
    };
    for (const Case& c : cases) {
        const auto id = try_parse_node_id(c.text);
        ASSERT_TRUE(id.has_value()) << c.text;
        EXPECT_EQ(*id, c.id) << c.text;
    }
}

// These are rejected: negative or too large numbers (i above 4294967295, ns above 65535), hex,
// surrounding spaces, upper-case I, and empty identifiers of every kind. So are a line feed in a
// string (a carriage return is accepted), base64 that is unpadded or contains a space, and
// prefixes that are missing, empty, signed or repeated. ns=+1 fails although i=+5 is accepted.
TEST(NodeIdParse, RejectedTexts) {
    const char* texts[] = {
        "",
        "85",
        "i=",
        "i=+",
        "i=++5",
        "i=-1",
        "i=-0",
        "i=4294967296",
        "i=99999999999999999999",
        "i=0x10",
        "i=1 ",
        " i=1",
        "i=1;ns=2",
        "I=1",
        "x=1",
        "s=",
        "ns=1;s=",
        "s=a\nb",
        "s=a\n",
        "g=",
        "g=xyz",
        "g=0123abcd-89ab-0def-0123-456789abcde",
        "b=",
        "b=QQ",
        "b=Q===",
        "b=AQI D",
        "ns=65536;i=1",
        "ns=;i=1",
        "ns=+1;i=1",
        "ns=-1;i=1",
        "ns=1i=1",
        "ns=1;",
        "ns=1",
        "ns=1;ns=2;i=1",
        "ns=1;i=5 trailing",
    };
    for (const char* text : texts) EXPECT_FALSE(try_parse_node_id(text).has_value()) << text;
}

// parse_node_id throws OpcUaError with BadNodeIdInvalid where try_parse_node_id returns an empty
// optional. invalid_node_id_message builds the page text from the node id and the status name.
TEST(NodeIdParse, FailureCarriesBadNodeIdInvalid) {
    try {
        parse_node_id("ns=1;i=x");
        FAIL() << "expected a failure";
    } catch (const opcua::OpcUaError& error) {
        EXPECT_EQ(error.status(), opcua::status::BadNodeIdInvalid);
    }
    EXPECT_EQ(parse_node_id("ns=2;s=Tank1"), NodeId(2, std::string("Tank1")));
    EXPECT_EQ(invalid_node_id_message("ns=1;i=x"), "invalid node id 'ns=1;i=x': BadNodeIdInvalid");
}

// The ids sit at the edges: namespace 65535, the largest UInt32, and a string containing ; and =.
// Parsing and writing again normalizes the input: leading zeros, the plus sign, ns=0 and braces
// all disappear.
TEST(NodeIdParse, CanonicalTextReadsBack) {
    const NodeId ids[] = {NodeId(0, 85),
                          NodeId(7, 0),
                          NodeId(65535, 4294967295u),
                          NodeId(2, std::string("x;y=z")),
                          NodeId(3, sample_guid()),
                          NodeId::opaque(4, opcua::ByteString{{0xFB, 0xFF}})};
    for (const NodeId& id : ids) {
        const auto read = try_parse_node_id(node_id_text(id));
        ASSERT_TRUE(read.has_value()) << node_id_text(id);
        EXPECT_EQ(*read, id);
    }
    // What the page sends comes back in canonical form.
    EXPECT_EQ(node_id_text(parse_node_id("ns=0;i=+085")), "i=85");
    EXPECT_EQ(node_id_text(parse_node_id("g={0123ABCD-89AB-0DEF-0123-456789ABCDEF}")),
              "g=0123abcd-89ab-0def-0123-456789abcdef");
}

// svr= always comes first, even when it is 0. A non-empty namespace URI replaces ns= with nsu=,
// writing % and ; as %25 and %3b. An empty or null URI keeps ns=, which is left out for namespace
// 0 as in the plain form.
TEST(ExpandedNodeIdText, Forms) {
    struct Case {
        opcua::ExpandedNodeId id;
        const char* text;
    };
    const Case cases[] = {
        {{NodeId(2, std::string("x")), opcua::String{"urn:a;b%c"}, 1}, "svr=1;nsu=urn:a%3bb%25c;s=x"},
        {{NodeId(2, 5), opcua::String{"%;"}, 0}, "svr=0;nsu=%25%3b;i=5"},
        {{NodeId(2, 5), opcua::String{""}, 0}, "svr=0;ns=2;i=5"},
        {{NodeId(0, 85), opcua::String{}, 7}, "svr=7;i=85"},
        {{NodeId(3, sample_guid()), opcua::String{"urn:x"}, 4294967295u},
         "svr=4294967295;nsu=urn:x;g=0123abcd-89ab-0def-0123-456789abcdef"},
    };
    for (const Case& c : cases) EXPECT_EQ(expanded_node_id_text(c.id), c.text);
}

}  // namespace
}  // namespace qm::convert
