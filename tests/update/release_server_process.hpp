#pragma once
// The throw-away HTTPS release server (release_server.mjs) as a child process of the test: started with a pipe
// as its stdin and stopped when destroyed; if the test process dies first, the closed pipe stops it. Gives
// URLs on it and the PEM text of its fresh CA.
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace qm::testing {

// base64url without padding, as the server's query parameters take it.
inline std::string base64url(const std::string& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    std::size_t index = 0;
    for (; index + 2 < bytes.size(); index += 3) {
        const auto group = (static_cast<unsigned char>(bytes[index]) << 16) |
                           (static_cast<unsigned char>(bytes[index + 1]) << 8) |
                           static_cast<unsigned char>(bytes[index + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(group >> shift) & 63];
    }
    const std::size_t left = bytes.size() - index;
    if (left > 0) {
        unsigned group = static_cast<unsigned char>(bytes[index]) << 16;
        if (left == 2) group |= static_cast<unsigned char>(bytes[index + 1]) << 8;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        if (left == 2) text += alphabet[(group >> 6) & 63];
    }
    return text;
}

class ReleaseServerProcess {
public:
    ReleaseServerProcess()
        : process_({"node", QM_RELEASE_SERVER_SCRIPT}, ChildStreams{.input_pipe = true}) {
        // The ready line, within a bound: a server that hangs at start fails the test instead of holding it.
        const std::string line = process_.read_line(std::chrono::seconds(30));
        process_.close_output();
        if (!line.starts_with("READY ")) {
            process_.stop(kStopGrace);
            throw std::runtime_error("release server did not start: " + line);
        }
        const auto ready = nlohmann::json::parse(line.substr(6));
        port_ = ready.at("port").get<int>();
        foreign_port_ = ready.at("foreignPort").get<int>();
        http_port_ = ready.at("httpPort").get<int>();
        std::ifstream ca(ready.at("ca").get<std::string>());
        std::stringstream text;
        text << ca.rdbuf();
        ca_pem_ = text.str();
    }
    ReleaseServerProcess(const ReleaseServerProcess&) = delete;
    ReleaseServerProcess& operator=(const ReleaseServerProcess&) = delete;
    // Closing stdin ends the server, which removes its folder; a server that does not go is killed.
    ~ReleaseServerProcess() { process_.stop(kStopGrace); }

    const std::string& ca_pem() const { return ca_pem_; }
    // https://127.0.0.1:{port}{path_and_query}, on the listener whose certificate the CA signed.
    std::string url(const std::string& path_and_query) const { return origin("https", port_) + path_and_query; }
    // The same answers from a certificate of another, unknown CA.
    std::string foreign_url(const std::string& path_and_query) const {
        return origin("https", foreign_port_) + path_and_query;
    }
    // The same answers over plain http.
    std::string http_url(const std::string& path_and_query) const {
        return origin("http", http_port_) + path_and_query;
    }
    // A URL whose answer is `status` with exactly `body`.
    std::string respond_url(int status, const std::string& body) const {
        return url("/respond?status=" + std::to_string(status) + "&body=" + base64url(body));
    }

private:
    static std::string origin(const char* scheme, int port) {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }

    static constexpr std::chrono::seconds kStopGrace{5};

    ChildProcess process_;
    int port_ = 0;
    int foreign_port_ = 0;
    int http_port_ = 0;
    std::string ca_pem_;
};

}  // namespace qm::testing
