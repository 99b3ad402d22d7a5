#include "client_test_support.hpp"

#include "opcua/generated/node_ids.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace qm::opcua::test {

namespace {

std::vector<std::string> peer_command(const std::filesystem::path& fresh_pki, std::vector<std::string> extra_arguments,
                                      const std::filesystem::path& pki) {
    std::vector<std::string> arguments{"node", QM_PEER_SCRIPT, "--port", "0", "--pki"};
    if (pki.empty()) {
        arguments.insert(arguments.end(), {fresh_pki.string(), "--remove-pki-on-exit"});
    } else {
        arguments.push_back(pki.string());
    }
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    return arguments;
}

}  // namespace

PeerProcess::PeerProcess(std::vector<std::string> extra_arguments, const std::filesystem::path& pki)
    : process_(peer_command(pki_.path(), std::move(extra_arguments), pki),
               qm::testing::ChildStreams{.input_pipe = true, .errors = qm::testing::ChildStreams::Errors::null}) {
    // The ready line, within a bound: a peer that hangs at start must fail the test, not hold it. On a loaded
    // machine a start-up can take many times its usual two or three seconds.
    const std::string line = process_.read_line(std::chrono::seconds(120));
    process_.close_output();
    if (line.rfind("READY ", 0) != 0) {
        throw std::runtime_error("test peer did not start: " + (line.empty() ? std::string("no ready line") : line));
    }
    const auto ready = nlohmann::json::parse(line.substr(6));
    port_ = ready.at("port").get<int>();
    endpoint_url_ = ready.at("endpointUrl").get<std::string>();
}

void PeerProcess::kill() { process_.kill(); }

ClientConfig test_client_config() {
    ClientConfig config;
    config.application_name = "Quill Marden";
    config.application_uri = "urn:quillmarden:client";
    config.product_uri = "urn:quillmarden:product";
    config.connect_retries = 0;
    config.retry_wait_first = std::chrono::milliseconds(50);
    config.retry_wait_max = std::chrono::milliseconds(200);
    config.connect_attempt_timeout = std::chrono::milliseconds(2000);
    config.request_timeout = std::chrono::milliseconds(10000);
    config.session_timeout_ms = 30000;
    // One store for the test process, as the program keeps one: the own certificate is made once.
    static const qm::testing::TempDir store{"qm-test-pki"};
    config.pki_dir = store.path();
    config.create_own_certificate = true;
    config.trust_unknown_server_certificates = true;
    return config;
}

ReadRequest current_time_request() {
    ReadRequest request;
    request.nodes_to_read.push_back(ReadValueId{
        NodeId(0, node_ids::Server_ServerStatus_CurrentTime), static_cast<UInt32>(AttributeId::Value), {}, {}});
    return request;
}

}  // namespace qm::opcua::test
