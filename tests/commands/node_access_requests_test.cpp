// Which requests the node access commands send, through the real dispatcher against a scripted server that
// records every request it receives.
#include <gtest/gtest.h>

#include <string>

#include "command_fixture.hpp"
#include "opcua/client_test_support.hpp"
#include "opcua/scripted_server.hpp"
#include "support/security_policies.hpp"

namespace qm::commands {
namespace {

using opcua::test::ScriptedServer;

// Each test gets its own runtime, scripted server and command fixture. SetUp connects with no
// security and empty credentials and keeps the returned connection id for later calls. runtime is
// declared before server because server is built from its executor and members are initialised in
// declaration order.
class NodeAccessRequests : public ::testing::Test {
protected:
    void SetUp() override {
        const testing::Answer connected = fixture.call("connect", Json{{"name", "Press"},
                                                                       {"url", server.url()},
                                                                       {"endpointUrl", server.url()},
                                                                       {"securityPolicy", testing::kPolicyNone},
                                                                       {"username", ""},
                                                                       {"password", ""}});
        ASSERT_TRUE(connected.ok) << connected.value;
        id = connected.value["id"].get<std::string>();
    }
    // The disconnect answer is ignored, so a failed disconnect does not fail the test.
    void TearDown() override { fixture.call("disconnect", {{"connId", id}}); }

    testing::Answer read_values(Json node_ids) {
        return fixture.call("read_node_values", {{"connId", id}, {"nodeIds", std::move(node_ids)}});
    }

    opcua::test::TestRuntime runtime;
    ScriptedServer server{runtime.executor()};
    testing::CommandFixture fixture;
    std::string id;
};

TEST_F(NodeAccessRequests, ReadNodeValuesWithNothingToReadAnswersAnEmptyListWithoutARequest) {
    // Later counts are compared against this baseline, so only requests caused by the reads below
    // are counted.
    const int reads_before = server.count<opcua::ReadRequest>();
    // An empty list, and a list where no id parses, both answer an empty array.
    for (const Json& node_ids : {Json::array(), Json::array({"x", "", "ns=2;x=1"})}) {
        const testing::Answer answer = read_values(node_ids);
        EXPECT_TRUE(answer.ok) << node_ids << ": " << answer.value;
        EXPECT_EQ(answer.value, Json::array()) << node_ids;
    }
    EXPECT_EQ(server.count<opcua::ReadRequest>(), reads_before);

    // One node id that parses among the others is read, in one request.
    const testing::Answer answer = read_values(Json::array({"x", "i=2258"}));
    ASSERT_TRUE(answer.ok) << answer.value;
    // Only "i=2258" gives a row, because the unparsable "x" is dropped before the request.
    EXPECT_EQ(answer.value.size(), 1u) << answer.value;
    EXPECT_EQ(server.count<opcua::ReadRequest>(), reads_before + 1);
}

}  // namespace
}  // namespace qm::commands
