#pragma once

// Helpers of the client-layer tests: running a coroutine to completion from a test, and the node-opcua test
// peer as a child process on 127.0.0.1 with a fresh PKI folder.

#include "opcua/client_config.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qm::opcua::test {

// An io_context run by a few threads for the duration of a test.
class TestRuntime {
public:
    explicit TestRuntime(unsigned threads = 3) : work_(asio::make_work_guard(context_)) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
    }
    ~TestRuntime() {
        work_.reset();
        context_.stop();
        for (auto& t : threads_) t.join();
    }
    asio::any_io_executor executor() { return context_.get_executor(); }

    // Runs the coroutine on the pool and waits for its result (rethrowing its exception).
    template <class T>
    T run(asio::awaitable<T> task) {
        return asio::co_spawn(context_, std::move(task), asio::use_future).get();
    }
    void run(asio::awaitable<void> task) { asio::co_spawn(context_, std::move(task), asio::use_future).get(); }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

using qm::testing::TempDir;

// The test peer started with `node tests/peer/server.mjs --port 0 --pki <fresh dir> --remove-pki-on-exit` and
// a pipe as its stdin; killed when destroyed. If the test process dies first, the closed pipe stops the peer.
// With `pki` given the peer uses that folder instead and leaves it: the server's certificate, made on the first
// start in a folder, is the same on every start there.
class PeerProcess {
public:
    explicit PeerProcess(std::vector<std::string> extra_arguments = {}, const std::filesystem::path& pki = {});
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    const std::string& endpoint_url() const { return endpoint_url_; }
    int port() const { return port_; }
    // Kills the server at once (SIGKILL) and waits for it to exit.
    void kill();

private:
    TempDir pki_;
    qm::testing::ChildProcess process_;  // reads its stdin: killed when destroyed, stopped when the test dies
    int port_ = 0;
    std::string endpoint_url_;
};

// A client configuration for tests: short waits, no retries.
ClientConfig test_client_config();

// A Read of the server's current time (ServerStatus.CurrentTime), which every server answers.
ReadRequest current_time_request();

}  // namespace qm::opcua::test
