#include "client_test_support.hpp"

#include "opcua/generated/node_ids.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace qm::opcua::test {

PeerProcess::PeerProcess(std::vector<std::string> extra_arguments, const std::filesystem::path& pki) {
    // Close-on-exec everywhere, so that no other child inherits a pipe end: when this process ends, for
    // whatever reason, the peer's stdin closes and the peer stops and removes its PKI folder.
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> arguments{"node", QM_PEER_SCRIPT, "--port", "0", "--pki"};
    if (pki.empty()) {
        arguments.insert(arguments.end(), {pki_.path().string(), "--remove-pki-on-exit"});
    } else {
        arguments.push_back(pki.string());
    }
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    if (spawned != 0) {
        close(out[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start node");
    }

    // The ready line, within a bound: a peer that hangs at start must fail the test, not hold it.
    std::string line;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (char c = 0; c != '\n';) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        pollfd ready{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0 || read(out[0], &c, 1) != 1)
            break;
        if (c != '\n') line += c;
    }
    close(out[0]);
    if (line.rfind("READY ", 0) != 0) {
        kill();
        throw std::runtime_error("test peer did not start: " + (line.empty() ? std::string("no ready line") : line));
    }
    const auto ready = nlohmann::json::parse(line.substr(6));
    port_ = ready.at("port").get<int>();
    endpoint_url_ = ready.at("endpointUrl").get<std::string>();
}

void PeerProcess::kill() {
    if (stdin_ >= 0) {
        close(stdin_);
        stdin_ = -1;
    }
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

PeerProcess::~PeerProcess() { kill(); }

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
