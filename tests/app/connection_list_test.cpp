// list_connections: one row per entry of the map, as the entry stands now, never with its password.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "connection_test_support.hpp"

namespace qm::app {
namespace {

using testing::ConnectionFixture;

// An empty map must answer ok with exactly the JSON text "[]"; comparing the text rules out a null
// or an object.
TEST(ListConnections, NoConnectionGivesAnEmptyList) {
    ConnectionFixture fixture;
    const auto answer = fixture.call("list_connections");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(to_json_text(answer.value), "[]");
}

// The four entries cover the cases. "loaded" is pinned with an empty password, so has_password is
// false. "blank" has a one-blank password, which still counts as a password. "failed" carries an
// error status and "live" is connected. The last two go into the map only, with no table row, so
// the listing has to read the map.
TEST(ListConnections, EachRowIsItsEntryWithoutThePassword) {
    ConnectionFixture fixture;
    fixture.add_connection("loaded", "", "", true);
    fixture.add_connection("blank", "", " ");
    state::ConnectionEntry failed;
    failed.id = "failed";
    failed.name = "Oven \"2\"";
    failed.group = "Hall 2";
    failed.url = "opc.tcp://127.0.0.1:4841";
    failed.endpoint_url = "opc.tcp://127.0.0.1:4841/ua";
    failed.security_policy = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
    failed.security_mode = "SignAndEncrypt";
    failed.username = "operator";
    failed.password = "secret";
    failed.status = state::error_status("BadTimeout: no answer");
    // live copies every field of failed, so their rows differ only in id, status and connected.
    state::ConnectionEntry live = failed;
    live.id = "live";
    live.status = state::kStatusConnected;
    live.connected = true;
    fixture.state().connections().insert(failed.id, failed);
    fixture.state().connections().insert(live.id, live);

    // Each row's text is compared whole, so key order and escaping, such as the quotes in "Oven
    // \"2\"", are checked as well as the values.
    const std::map<std::string, std::string> expected = {
        {"loaded",
         R"({"id":"loaded","name":"Press loaded","group":"","url":"opc.tcp://127.0.0.1:4840","endpoint_url":"",)"
         R"("security_policy":"",)"
         R"("security_mode":"","username":"","has_password":false,"status":"disconnected","connected":false,)"
         R"("pinned":true})"},
        {"blank", R"({"id":"blank","name":"Press blank","group":"","url":"opc.tcp://127.0.0.1:4840","endpoint_url":"",)"
                  R"("security_policy":"",)"
                  R"("security_mode":"","username":"","has_password":true,"status":"disconnected","connected":false,)"
                  R"("pinned":false})"},
        {"failed", R"({"id":"failed","name":"Oven \"2\"","group":"Hall 2","url":"opc.tcp://127.0.0.1:4841",)"
                   R"("endpoint_url":"opc.tcp://127.0.0.1:4841/ua",)"
                   R"("security_policy":"http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",)"
                   R"("security_mode":"SignAndEncrypt","username":"operator","has_password":true,)"
                   R"("status":"error: BadTimeout: no answer","connected":false,"pinned":false})"},
        {"live", R"({"id":"live","name":"Oven \"2\"","group":"Hall 2","url":"opc.tcp://127.0.0.1:4841",)"
                 R"("endpoint_url":"opc.tcp://127.0.0.1:4841/ua",)"
                 R"("security_policy":"http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",)"
                 R"("security_mode":"SignAndEncrypt","username":"operator","has_password":true,)"
                 R"("status":"connected","connected":true,"pinned":false})"},
    };

    const auto answer = fixture.call("list_connections");
    ASSERT_TRUE(answer.ok && answer.value.is_array()) << answer.value;
    std::map<std::string, std::string> rows;
    // Rows are keyed by id, so the order of the answer does not matter. A repeated id would
    // silently overwrite its key, which is why the count is checked separately.
    for (const Json& row : answer.value) rows[row["id"].get<std::string>()] = to_json_text(row);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(answer.value.size(), expected.size()) << "an entry was listed twice";
    // The password must not appear anywhere in the answer text, under any key.
    EXPECT_EQ(to_json_text(answer.value).find("secret"), std::string::npos);
}

}  // namespace
}  // namespace qm::app
