// A server that comes back with another certificate of the same application URI, and servers that share one
// application URI at different addresses: the node-opcua test peer started on several PKI folders, each with a
// certificate of its own (label: integration).

#include "client_test_support.hpp"

#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/services.hpp"
#include "state/task_handle.hpp"
#include "support/eventually.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace qm::opcua::test {
namespace {

using namespace std::chrono_literals;
using qm::testing::eventually;
namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string error_text(const Session& session) {
    const std::optional<OpcUaError> error = session.last_error();
    return error ? error->what() : "";
}

// How the session uses the server's certificate.
struct Use {
    std::string name;
    MessageSecurityMode mode;
    std::string policy_uri;
    UserIdentity identity;
};

const Use kSecuredChannel{"secured channel", MessageSecurityMode::SignAndEncrypt,
                          "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256", UserIdentity::anonymous()};

// Prepares a session on the server's endpoint of the use's mode and policy.
PreparedSession prepare_session_for(TestRuntime& runtime, const ClientConfig& config, const std::string& server_url,
                                    const Use& use) {
    return runtime.run([&]() -> asio::awaitable<PreparedSession> {
        for (const EndpointDescription& endpoint : co_await get_endpoints(config, server_url)) {
            if (endpoint.security_mode == use.mode && string_text(endpoint.security_policy_uri) == use.policy_uri)
                co_return co_await prepare_session(config, endpoint, use.identity);
        }
        throw std::runtime_error("the peer offers no such endpoint");
    }());
}

TEST(PeerCertificateChange, AnotherCertificateOfTheServerIsRefusedUntilTheUserMovesItToTrusted) {
    const qm::testing::TempDir peer_folders("qm-peer-pkis");
    const fs::path first_pki = peer_folders.path() / "first";
    const fs::path second_pki = peer_folders.path() / "second";
    TestRuntime runtime;
    const Use uses[] = {
        kSecuredChannel,
        {"password on a None channel", MessageSecurityMode::None, std::string(kSecurityPolicyNoneUri),
         UserIdentity::user_name("operator", "operator-pass")},
    };
    std::unique_ptr<PeerProcess> peer;
    int port = 0;
    for (const Use& use : uses) {
        SCOPED_TRACE(use.name);
        const qm::testing::TempDir client_pki("qm-client-pki");
        ClientConfig config = test_client_config();
        config.pki_dir = client_pki.path();
        config.connect_retries = -1;
        config.retry_wait_first = 100ms;
        config.retry_wait_max = 300ms;
        config.reconnect_wait_first = 100ms;
        const fs::path trusted = client_pki.path() / "trusted";
        const fs::path rejected = client_pki.path() / "rejected";

        const auto start_peer = [&](const fs::path& pki) {
            peer.reset();
            peer = std::make_unique<PeerProcess>(std::vector<std::string>{"--port", std::to_string(port)}, pki);
            port = peer->port();
        };
        const auto prepare = [&] { return prepare_session_for(runtime, config, peer->endpoint_url(), use); };

        // First contact: the server's certificate is trusted.
        start_peer(first_pki);
        PreparedSession prepared = prepare();
        const std::shared_ptr<Session> session = prepared.session;
        state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
        ASSERT_TRUE(runtime.run(session->wait_connected())) << error_text(*session);
        const std::vector<fs::path> first_trusted = files_in(trusted);
        ASSERT_EQ(first_trusted.size(), 1u);

        // The server comes back with its other certificate while the session is open: the reconnect is refused
        // and the new certificate lands in the rejected folder, with a text that says how to accept it.
        peer->kill();
        start_peer(second_pki);
        EXPECT_TRUE(eventually([&] {
            return !files_in(rejected).empty() && error_text(*session).find("changed") != std::string::npos;
        })) << error_text(*session);
        ASSERT_EQ(files_in(rejected).size(), 1u);
        const fs::path second_file = files_in(rejected).front();
        const std::string refusal = error_text(*session);
        for (const std::string& part :
             {std::string("BadCertificateUntrusted"), std::string("the server's certificate changed"),
              first_trusted.front().filename().string(), "move " + second_file.filename().string()}) {
            EXPECT_NE(refusal.find(part), std::string::npos) << part << " not in " << refusal;
        }
        EXPECT_EQ(session->state(), SessionState::Reconnecting);
        EXPECT_EQ(files_in(trusted), first_trusted);

        // A new connect to the restarted server is refused the same way.
        try {
            prepare();
            ADD_FAILURE() << "a new session was prepared with the other certificate";
        } catch (const OpcUaError& error) {
            EXPECT_EQ(error.status(), status::BadCertificateUntrusted) << error.what();
            EXPECT_NE(std::string(error.what()).find("move " + second_file.filename().string()), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(files_in(trusted), first_trusted);
        EXPECT_EQ(files_in(rejected), std::vector<fs::path>{second_file});

        // The user moves the new certificate into the trusted folder: the session comes back, and a new one
        // connects too.
        fs::rename(second_file, trusted / second_file.filename());
        EXPECT_TRUE(eventually([&] { return session->state() == SessionState::Connected; })) << error_text(*session);
        EXPECT_FALSE(runtime.run(read(*session, current_time_request())).results.empty());
        PreparedSession again = prepare();
        state::TaskHandle again_loop = state::TaskHandle::spawn(runtime.executor(), std::move(again.event_loop));
        EXPECT_TRUE(runtime.run(again.session->wait_connected())) << error_text(*again.session);
        EXPECT_EQ(files_in(trusted).size(), 2u);
        EXPECT_TRUE(files_in(rejected).empty());

        runtime.run(again.session->disconnect());
        runtime.run(session->disconnect());
        EXPECT_TRUE(eventually([&] { return loop.is_finished() && again_loop.is_finished(); }));
    }
}

// Many servers ship with one default application URI. Two of them, each with a certificate of its own, at two
// ports: each is a first contact. The server at the first port restarted with a third certificate, or with the
// second server's certificate, has changed its certificate and is refused as a changed server, naming the
// certificate first trusted there; the second's is accepted there once the user moves it into the trusted folder.
TEST(PeerCertificateChange, ServersSharingAnApplicationUriArePinnedEachByItsAddress) {
    const qm::testing::TempDir peer_folders("qm-peer-pkis");
    const qm::testing::TempDir client_pki("qm-client-pki");
    TestRuntime runtime;
    ClientConfig config = test_client_config();
    config.pki_dir = client_pki.path();
    const fs::path trusted = client_pki.path() / "trusted";
    const fs::path rejected = client_pki.path() / "rejected";

    std::optional<PeerProcess> first(std::in_place, std::vector<std::string>{}, peer_folders.path() / "first");
    std::optional<PeerProcess> second(std::in_place, std::vector<std::string>{}, peer_folders.path() / "second");
    std::vector<fs::path> trusted_after_first;
    for (const PeerProcess* peer : std::vector<const PeerProcess*>{&*first, &*second}) {
        SCOPED_TRACE(peer->endpoint_url());
        PreparedSession prepared = prepare_session_for(runtime, config, peer->endpoint_url(), kSecuredChannel);
        state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
        EXPECT_TRUE(runtime.run(prepared.session->wait_connected())) << error_text(*prepared.session);
        runtime.run(prepared.session->disconnect());
        EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
        if (trusted_after_first.empty()) trusted_after_first = files_in(trusted);
    }
    ASSERT_EQ(trusted_after_first.size(), 1u);
    EXPECT_EQ(files_in(trusted).size(), 2u);
    EXPECT_TRUE(files_in(rejected).empty());

    const int first_port = first->port();
    first.reset();
    const auto refused_as_changed_at_first_port = [&](const std::string& pki) {
        const PeerProcess restarted({"--port", std::to_string(first_port)}, peer_folders.path() / pki);
        try {
            prepare_session_for(runtime, config, restarted.endpoint_url(), kSecuredChannel);
            ADD_FAILURE() << "a session was prepared with another certificate at the first server's address";
        } catch (const OpcUaError& error) {
            EXPECT_EQ(error.status(), status::BadCertificateUntrusted) << error.what();
            for (const std::string& part :
                 {std::string("the server's certificate changed"), trusted_after_first.front().filename().string()}) {
                EXPECT_NE(std::string(error.what()).find(part), std::string::npos)
                    << part << " not in " << error.what();
            }
        }
    };
    {
        SCOPED_TRACE("a third certificate");
        refused_as_changed_at_first_port("third");
        EXPECT_EQ(files_in(trusted).size(), 2u);
        EXPECT_EQ(files_in(rejected).size(), 1u);
    }

    // The second server's certificate, trusted for the second port only, does not stand in for the first server.
    SCOPED_TRACE("the second server's certificate");
    second.reset();  // one process on its PKI folder at a time
    const std::vector<fs::path> rejected_before = files_in(rejected);
    const std::vector<fs::path> trusted_before = files_in(trusted);
    refused_as_changed_at_first_port("second");
    EXPECT_EQ(files_in(trusted), trusted_before);
    std::vector<fs::path> second_copy;
    for (const fs::path& file : files_in(rejected)) {
        if (std::find(rejected_before.begin(), rejected_before.end(), file) == rejected_before.end())
            second_copy.push_back(file);
    }
    ASSERT_EQ(second_copy.size(), 1u);
    EXPECT_TRUE(fs::exists(trusted / second_copy.front().filename()));

    fs::rename(second_copy.front(), trusted / second_copy.front().filename());
    const PeerProcess restarted({"--port", std::to_string(first_port)}, peer_folders.path() / "second");
    PreparedSession prepared = prepare_session_for(runtime, config, restarted.endpoint_url(), kSecuredChannel);
    state::TaskHandle loop = state::TaskHandle::spawn(runtime.executor(), std::move(prepared.event_loop));
    EXPECT_TRUE(runtime.run(prepared.session->wait_connected())) << error_text(*prepared.session);
    runtime.run(prepared.session->disconnect());
    EXPECT_TRUE(eventually([&] { return loop.is_finished(); }));
    EXPECT_EQ(files_in(trusted), trusted_before);
}

}  // namespace
}  // namespace qm::opcua::test
