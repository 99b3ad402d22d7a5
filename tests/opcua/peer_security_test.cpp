// Sessions on the secured endpoints of the node-opcua test peer, the certificate store's trust decisions
// and the server's refusal of our certificate (label: integration).

#include "client_test_support.hpp"

#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/generated/node_ids.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/services.hpp"
#include "state/task_handle.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;
using qm::testing::eventually;
namespace fs = std::filesystem;

// The password the peer accepts for user "operator". The wrong-password test builds its own
// string, so that it can check the string never appears in an error text.
const std::string kPassword = "operator-pass";

// Lists the .der files directly inside folder, without descending into subfolders. A folder that
// does not exist gives an empty list, so counting trusted certificates works before anything has
// been stored.
std::vector<fs::path> der_files(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".der") files.push_back(entry.path());
    }
    return files;
}

// One peer process is shared by the whole suite. Each test gets a fresh temporary PKI folder, so
// its trust decisions start from an empty store.
class SecuredPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = std::make_unique<PeerProcess>(); }
    static void TearDownTestSuite() { peer_.reset(); }

    // The own certificate is created in the temporary PKI folder. An unknown server certificate is
    // accepted; the first test shows it is then kept under "trusted".
    ClientConfig config() const {
        ClientConfig config = test_client_config();
        config.pki_dir = pki_.path();
        config.create_own_certificate = true;
        config.trust_unknown_server_certificates = true;
        return config;
    }

    // Discovery runs with the same config, so it sees the same PKI folder as the sessions opened
    // later.
    std::vector<EndpointDescription> endpoints(const PeerProcess& peer) {
        return runtime_.run(get_endpoints(config(), peer.endpoint_url()));
    }

    struct Connected {
        std::shared_ptr<Session> session;
        state::TaskHandle loop;
    };

    // Prepares the session and spawns its event loop on the runtime's executor. It returns the
    // loop's handle so a test can check that the loop ends. A refused preparation throws from here
    // rather than showing up in last_error().
    Connected open(const EndpointDescription& endpoint, const UserIdentity& identity) {
        PreparedSession prepared = runtime_.run(prepare_session(config(), endpoint, identity));
        state::TaskHandle loop = state::TaskHandle::spawn(runtime_.executor(), std::move(prepared.event_loop));
        return {prepared.session, std::move(loop)};
    }

    static std::unique_ptr<PeerProcess> peer_;
    qm::testing::TempDir pki_{"qm-client-pki"};
    TestRuntime runtime_;
};
std::unique_ptr<PeerProcess> SecuredPeer::peer_;

TEST_F(SecuredPeer, EverySecuredEndpointOpensASessionAnonymousAndWithUserNameAndReads) {
    int secured = 0;
    for (const EndpointDescription& endpoint : endpoints(*peer_)) {
        // Only the six signed endpoints are tried; the None endpoint is skipped.
        if (endpoint.security_mode == MessageSecurityMode::None) continue;
        ++secured;
        const std::string name =
            string_text(endpoint.security_policy_uri) + " " + security_mode_text(endpoint.security_mode);
        // Each endpoint is tried twice, once anonymous and once with user name and password, so
        // twelve sessions open in all.
        for (const UserIdentity& identity :
             {UserIdentity::anonymous(), UserIdentity::user_name("operator", kPassword)}) {
            const std::string what = name + (identity.is_anonymous() ? " anonymous" : " user name");
            auto [session, loop] = open(endpoint, identity);
            // On failure, the stored error says why the connection failed, which is more useful
            // than a bare false.
            ASSERT_TRUE(runtime_.run(session->wait_connected()))
                << what << ": " << (session->last_error() ? session->last_error()->what() : "no error");
            ReadRequest request;
            // Attribute id 13 is the Value attribute.
            request.nodes_to_read.push_back(ReadValueId{NodeId(2, "Scalars.Int32"), 13, {}, {}});
            const ReadResponse response = runtime_.run(read(*session, request));
            ASSERT_EQ(response.results.size(), 1u) << what;
            EXPECT_TRUE(response.results[0].status.value_or(StatusCode{}).is_good()) << what;
            EXPECT_TRUE(response.results[0].value.has_value()) << what;
            runtime_.run(session->disconnect());
            // A clean disconnect must also end the event loop, not just close the session.
            EXPECT_TRUE(eventually([&] { return loop.is_finished(); })) << what;
        }
    }
    EXPECT_EQ(secured, 6);
    // The own certificate was created once, and the server's certificate trusted on first contact.
    EXPECT_TRUE(fs::exists(pki_.path() / "own" / "cert.der"));
    EXPECT_TRUE(fs::exists(pki_.path() / "private" / "private.pem"));
    // Twelve sessions to the same server leave exactly one trusted certificate, so the server
    // certificate is stored once and not copied again on each contact.
    EXPECT_EQ(der_files(pki_.path() / "trusted").size(), 1u);
}

TEST_F(SecuredPeer, AWrongPasswordIsRefusedWithoutThePasswordInAnyText) {
    const std::string wrong = "not-the-password-4711";
    for (const EndpointDescription& endpoint : endpoints(*peer_)) {
        // Only SignAndEncrypt endpoints are tried, where the password travels encrypted.
        if (endpoint.security_mode != MessageSecurityMode::SignAndEncrypt) continue;
        auto [session, loop] = open(endpoint, UserIdentity::user_name("operator", wrong));
        EXPECT_FALSE(runtime_.run(session->wait_connected()));
        ASSERT_TRUE(session->last_error());
        const std::string text = session->last_error()->what();
        EXPECT_EQ(session->last_error()->status().code(), status::BadUserAccessDenied.code()) << text;
        // The wrong password must not appear in the error text, which could end up in logs or on
        // screen.
        EXPECT_EQ(text.find(wrong), std::string::npos) << text;
        EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
    }
}

TEST_F(SecuredPeer, AServerCertificateInRejectedIsRefusedEvenWhenTrusted) {
    const std::vector<EndpointDescription> list = endpoints(*peer_);
    // The test relies on the last listed endpoint being a secured one; the next line checks this.
    const EndpointDescription& secured = list.back();
    ASSERT_NE(secured.security_mode, MessageSecurityMode::None);
    {
        // A first anonymous session stores the server certificate under "trusted", so that the
        // copy below puts the same certificate in both folders.
        auto [session, loop] = open(secured, UserIdentity::anonymous());
        ASSERT_TRUE(runtime_.run(session->wait_connected()));
        runtime_.run(session->disconnect());
    }
    const std::vector<fs::path> trusted = der_files(pki_.path() / "trusted");
    ASSERT_EQ(trusted.size(), 1u);
    // Copying it into "rejected" must win over the copy left in "trusted".
    fs::copy_file(trusted[0], pki_.path() / "rejected" / "server.der");
    // The front endpoint is the None one. The refusal is expected there too, before the password
    // is sent.
    for (const EndpointDescription& endpoint : {secured, list.front()}) {
        // On the None endpoint the certificate still guards the password.
        try {
            open(endpoint, UserIdentity::user_name("operator", kPassword));
            ADD_FAILURE() << "a rejected server certificate was accepted";
        } catch (const OpcUaError& error) {
            EXPECT_EQ(error.status().code(), status::BadCertificateUntrusted.code()) << error.what();
            // rfind with position 0 only matches at the start, so this checks that the text begins
            // with the status name.
            EXPECT_EQ(std::string(error.what()).rfind("BadCertificateUntrusted: ", 0), 0u) << error.what();
        }
    }
}

// The peer gets its own process because of the refusal flag; the suite's shared peer accepts
// unknown clients.
TEST(RefusingPeer, TheServersRefusalOfOurCertificateIsItsOwnText) {
    PeerProcess peer({"--refuse-unknown-clients"});
    qm::testing::TempDir pki{"qm-client-pki"};
    ClientConfig config = test_client_config();
    config.pki_dir = pki.path();
    config.create_own_certificate = true;
    config.trust_unknown_server_certificates = true;
    // The peer's refusal is what is tested, not how fast it comes: the waits are far longer than it takes on a loaded
    // machine (the test's own time limit guards against a hang).
    config.connect_attempt_timeout = 2min;
    config.request_timeout = 2min;
    TestRuntime runtime;
    const auto list = runtime.run(get_endpoints(config, peer.endpoint_url()));
    for (const EndpointDescription& endpoint : list) {
        if (endpoint.security_mode == MessageSecurityMode::None) continue;
        PreparedSession prepared = runtime.run(prepare_session(config, endpoint, UserIdentity::anonymous()));
        state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
        // Here the refusal arrives through the session's wait and last_error(), not as an
        // exception from prepare_session.
        EXPECT_FALSE(runtime.run(prepared.session->wait_connected()));
        ASSERT_TRUE(prepared.session->last_error());
        const OpcUaError error = *prepared.session->last_error();
        // The status the server sent, with what it most likely means.
        EXPECT_EQ(std::string(error.what()),
                  "BadSecurityChecksFailed: The server refused the secured connection: it may not trust this "
                  "client's certificate yet");
        EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
    }
}

}  // namespace
}  // namespace qm::opcua::test
