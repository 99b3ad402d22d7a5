/*
 * Checks how opc.tcp URLs are split into their parts, which texts are refused and with what error
 * message, and when two endpoint URLs count as the same address. Each case table is walked in a
 * loop, so one failing row is reported with its own text and the rest still run.
 */
#include "opcua/url.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/error.hpp"

#include <gtest/gtest.h>

namespace qm::opcua {
namespace {

TEST(Url, ParsesOpcTcpUrls) {
    struct Case {
        const char* text;
        const char* host;
        int port;  // -1: none written
        const char* path;
        const char* query;     // nullptr: absent
        const char* fragment;  // nullptr: absent
    };
    const Case cases[] = {
        {"opc.tcp://127.0.0.1:4840", "127.0.0.1", 4840, "", nullptr, nullptr},
        {"opc.tcp://plc", "plc", -1, "", nullptr, nullptr},
        {"OPC.TCP://Plc.Local:48010/UA/Server/?a=1#frag", "Plc.Local", 48010, "/UA/Server/", "a=1", "frag"},
        {"opc.tcp://[::1]:4841/x", "::1", 4841, "/x", nullptr, nullptr},
        {"opc.tcp://user@host:1/", "host", 1, "/", nullptr, nullptr},
        {"opc.tcp://host:/p", "host", -1, "/p", nullptr, nullptr},
        {"opc.tcp:///path", "", -1, "/path", nullptr, nullptr},
        {"opc.tcp://h?#", "h", -1, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Url url = parse_opc_tcp_url(c.text);
        EXPECT_EQ(url.scheme, "opc.tcp");
        EXPECT_EQ(url.host, c.host);
        // An absent port is mapped to -1 so it can be compared with the table's marker.
        EXPECT_EQ(url.port ? int(*url.port) : -1, c.port);
        EXPECT_EQ(url.path, c.path);
        EXPECT_EQ(url.query, c.query ? std::optional<std::string>(c.query) : std::nullopt);
        EXPECT_EQ(url.fragment, c.fragment ? std::optional<std::string>(c.fragment) : std::nullopt);
    }
    // Turning the URL back into text puts the brackets back around an IPv6 host and keeps the
    // query and fragment as written.
    EXPECT_EQ(parse_opc_tcp_url("opc.tcp://[::1]/a?b#c").to_string(), "opc.tcp://[::1]/a?b#c");
    // With no port written, host_and_port supplies 4840.
    EXPECT_EQ(parse_opc_tcp_url("opc.tcp://plc").host_and_port(), "plc:4840");
}

TEST(Url, RefusesWhatIsNotAnOpcTcpUrl) {
    for (const char* text : {"", "opc.tcp", "opc.tcp:", "opc.tcp:/host", "opc.tcp:host:4840", "http://host:4840",
                             "opc.tcp://host:65536", "opc.tcp://host:12a", "opc.tcp://ho st", " opc.tcp://host",
                             "opc.tcp://host\n", "opc.tcp://[::1", "opc.tcp://[zz]:1", "1opc.tcp://h", "://h"}) {
        // A successful parse is itself a failure. The caught message must be the fixed prefix
        // followed by the exact input text.
        try {
            parse_opc_tcp_url(text);
            ADD_FAILURE() << text;
        } catch (const OpcUaError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("BadInvalidArgument: Invalid OPC-UA URL: ") + text);
        }
    }
}

TEST(Url, EndpointAddressIgnoresHostPortAndTrailingSlash) {
    // The results of parse_url are dereferenced, so every text in this test must parse.
    const auto same = [](const char* a, const char* b) { return same_endpoint_address(*parse_url(a), *parse_url(b)); };
    EXPECT_TRUE(same("opc.tcp://a:1/UA/Server", "opc.tcp://b:2/UA/Server/"));
    EXPECT_TRUE(same("opc.tcp://a:1", "opc.tcp://b/"));
    EXPECT_FALSE(same("opc.tcp://a/x", "opc.tcp://a/y"));
    // Only host, port and one trailing slash are ignored. A differing query, fragment or scheme
    // still makes the addresses different.
    EXPECT_FALSE(same("opc.tcp://a/x?q", "opc.tcp://a/x"));
    EXPECT_FALSE(same("opc.tcp://a/x#f", "opc.tcp://a/x#g"));
    EXPECT_FALSE(same("opc.https://a/x", "opc.tcp://a/x"));
}

}  // namespace
}  // namespace qm::opcua
